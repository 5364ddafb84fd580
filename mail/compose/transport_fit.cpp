#include "mail/compose/transport_fit.h"

#include <cctype>

#include "mail/compose/body_encoding.h"
#include "mail/core/library.h"

namespace mail {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string field_value(const std::vector<RawField>& fields, std::string_view name) {
  for (const RawField& f : fields)
    if (same_name(f.name, name)) return f.value();
  return {};
}

// A parameter of a Content-Type value ("boundary"), unquoted.
std::string parameter(const std::string& value, const std::string& name) {
  const std::string v = lower(value);
  for (std::size_t at = v.find(';'); at != std::string::npos; at = v.find(';', at + 1)) {
    std::size_t p = v.find_first_not_of(" \t", at + 1);
    if (p == std::string::npos || v.compare(p, name.size(), name) != 0) continue;
    p = v.find_first_not_of(" \t", p + name.size());
    if (p == std::string::npos || v[p] != '=') continue;
    p = v.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos) return {};
    if (value[p] == '"') {
      const std::size_t end = value.find('"', p + 1);
      return value.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
    }
    const std::size_t end = value.find_first_of("; \t", p);
    return value.substr(p, end == std::string::npos ? std::string::npos : end - p);
  }
  return {};
}

std::vector<std::string> lines_of(std::string_view body) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < body.size();) {
    std::size_t end = body.find("\r\n", start);
    const std::size_t next = end == std::string_view::npos ? body.size() : end + 2;
    if (end == std::string_view::npos) end = body.size();
    out.emplace_back(body.substr(start, end - start));
    start = next;
  }
  return out;
}

void replace_field(std::vector<RawField>& fields, const std::string& name, const std::string& value) {
  for (RawField& f : fields)
    if (same_name(f.name, name)) {
      f.text = name + ": " + value + "\r\n";
      for (std::size_t i = fields.size(); i-- > 0;)
        if (&fields[i] != &f && same_name(fields[i].name, name))
          fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  fields.push_back({name, name + ": " + value + "\r\n"});
}

struct Fitter {
  bool eight_bit_allowed;
  std::vector<std::string>& warnings;
  bool changed = false;

  // One entity: its fields and its body, `where` naming it for messages.
  void fit(std::vector<RawField>& fields, std::string& body, const std::string& where,
           bool labelled, int depth) {
    const std::string type = lower(field_value(fields, "Content-Type"));
    if (depth < 50 && type.compare(0, 10, "multipart/") == 0) {
      const std::string boundary = parameter(field_value(fields, "Content-Type"), "boundary");
      if (!boundary.empty() && fit_parts(body, boundary, where, depth)) return;
    }
    if (depth < 50 && type.compare(0, 14, "message/rfc822") == 0) {
      MessageText inner = split_message(body);
      fit(inner.fields, inner.body, where + " (the enclosed message)", true, depth + 1);
      body = inner.bytes();
      return;
    }
    const LineFacts facts = line_facts(body);
    const bool needs = facts.long_line || facts.bare_cr_or_nul || (facts.eight_bit && !eight_bit_allowed);
    const std::string cte = lower(field_value(fields, "Content-Transfer-Encoding"));
    if (!needs || cte == "base64" || cte == "quoted-printable") return;
    const bool text = type.empty() || type.compare(0, 5, "text/") == 0;
    EncodedBody encoded;
    if (text) {
      encoded = encode_body(lines_of(body), false, false);
    } else {
      encoded.encoding = TransferEncoding::base64;
      encoded.text = lib::bencode(body);
      if (!encoded.text.empty() && encoded.text.back() != '\n') encoded.text += "\r\n";
    }
    body = encoded.text;
    if (!labelled) {
      replace_field(fields, "MIME-Version", "1.0");
      // 8-bit text without a label is read by the Japanese guess; ASCII as ASCII.
      replace_field(fields, "Content-Type",
                    facts.eight_bit ? "text/plain; charset=UTF-8" : "text/plain; charset=US-ASCII");
    }
    replace_field(fields, "Content-Transfer-Encoding", encoding_name(encoded.encoding));
    changed = true;
    std::string why;
    if (facts.long_line)
      why = "line " + std::to_string(facts.long_line) + " is " +
            std::to_string(facts.long_line_octets) + " octets long, more than the 998 SMTP allows";
    else if (facts.bare_cr_or_nul)
      why = "it holds a CR without LF or a NUL byte, which SMTP cannot carry";
    else
      why = "it holds 8-bit bytes and the server does not take 8BITMIME";
    warnings.push_back(where + " goes out as " + encoding_name(encoded.encoding) + ": " + why);
  }

  // The parts between the delimiter lines; false when the boundary never
  // stands on a line (the body is then treated as one part).
  bool fit_parts(std::string& body, const std::string& boundary, const std::string& where,
                 int depth) {
    const std::string dash = "--" + boundary;
    std::vector<std::string> lines = lines_of(body);
    std::vector<std::size_t> delimiters;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].compare(0, dash.size(), dash) == 0) delimiters.push_back(i);
    if (delimiters.empty()) return false;
    auto join = [&](std::size_t from, std::size_t to) {  // lines [from, to), no last CR LF
      std::string s;
      for (std::size_t i = from; i < to; ++i) s += lines[i] + (i + 1 < to ? "\r\n" : "");
      return s;
    };
    std::string out = join(0, delimiters[0]);
    if (delimiters[0] > 0) out += "\r\n";
    for (std::size_t k = 0; k < delimiters.size(); ++k) {
      const std::size_t d = delimiters[k];
      out += lines[d] + "\r\n";
      const bool closing = lines[d].compare(dash.size(), 2, "--") == 0;
      const std::size_t end = k + 1 < delimiters.size() ? delimiters[k + 1] : lines.size();
      if (closing || k + 1 == delimiters.size()) {
        // The epilogue, as it was.
        std::string rest = join(d + 1, lines.size());
        out += rest;
        if (!rest.empty() && body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0)
          out += "\r\n";
        break;
      }
      std::string text = join(d + 1, end);
      MessageText part = split_message(text);
      const bool before = changed;
      changed = false;
      fit(part.fields, part.body, where + " part " + std::to_string(k + 1), true, depth + 1);
      if (changed) {
        text = part.bytes();
        // The delimiter's own CR LF follows.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
          text.resize(text.size() - 2);
      }
      changed = changed || before;
      out += text + "\r\n";
    }
    body = out;
    return true;
  }
};

}  // namespace

LineFacts line_facts(std::string_view s) {
  LineFacts f;
  std::size_t line = 1, length = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
      ++line;
      length = 0;
      continue;
    }
    if (c >= 0x80) f.eight_bit = true;
    if (c == '\0' || c == '\r' || c == '\n') f.bare_cr_or_nul = true;
    if (++length > max_line_octets && !f.long_line) f.long_line = line;
    if (f.long_line == line) f.long_line_octets = length;
  }
  return f;
}

bool fit_for_transport(MessageText& m, bool eight_bit_allowed, std::vector<std::string>& warnings) {
  Fitter fitter{eight_bit_allowed, warnings};
  const bool labelled = m.find("MIME-Version") != nullptr || m.find("Content-Type") != nullptr;
  fitter.fit(m.fields, m.body, "the body", labelled, 0);
  return fitter.changed;
}

}  // namespace mail
