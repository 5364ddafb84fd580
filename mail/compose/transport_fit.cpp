/*
 * Rewrites a message so that its lines and bytes can pass through SMTP. fit_for_transport hands
 * the message to a Fitter, whose fit walks the tree of parts: a multipart body goes to fit_parts,
 * which calls fit again for each part before the closing delimiter, and an enclosed message is
 * split and fitted the same way. A leaf body is measured by line_facts and encoded only when it
 * breaks a limit. The walk shares one changed flag and one list of warnings, and fit_parts reads
 * the flag to tell whether a part must be written again or can be copied as it stood.
 */
#include "mail/compose/transport_fit.h"

#include <cctype>

#include "mail/compose/body_encoding.h"
#include "mail/compose/message_text.h"
#include "mail/compose/parameter_writing.h"
#include "mail/compose/unlabelled_text.h"
#include "mail/core/library.h"
#include "mail/text/text_charset.h"

namespace mail {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The first field of that name wins; a missing field and an empty one both come back as an empty
// string.
std::string field_value(const std::vector<RawField>& fields, std::string_view name) {
  for (const RawField& f : fields)
    if (same_name(f.name, name)) return f.value();
  return {};
}

// A parameter of a Content-Type value ("boundary"), unquoted.
std::string parameter(const std::string& value, const std::string& name) {
  // The name is looked for in a lower-case copy of the same length, so offsets found there hold in
  // the original too. The result is cut from the original because a boundary is case-sensitive.
  const std::string v = lower(value);
  for (std::size_t at = v.find(';'); at != std::string::npos; at = v.find(';', at + 1)) {
    std::size_t p = v.find_first_not_of(" \t", at + 1);
    // A longer name that starts alike, such as "boundaryx=", passes this prefix test but fails the
    // test for "=" below.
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

// "--boundary" or "--boundary--", blanks after it allowed (transport
// padding); a line that goes on with other text is no delimiter.
bool delimiter(const std::string& line, const std::string& dash) {
  if (line.compare(0, dash.size(), dash) != 0) return false;
  std::size_t at = dash.size();
  // With the boundary "b", the lines "--b" and "--b--" match, while "--bc" fails at the "c".
  if (line.compare(at, 2, "--") == 0) at += 2;
  return line.find_first_not_of(" \t", at) == std::string::npos;
}

bool ends_with_crlf(const std::string& s) {
  return s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0;
}

void replace_field(std::vector<RawField>& fields, const std::string& name,
                   const std::string& value) {
  for (RawField& f : fields)
    if (same_name(f.name, name)) {
      f.text = name + ": " + value + "\r\n";
      // Later duplicates are erased from the back, so the indexes still to be visited stay right.
      // As f is the first match, each erased field lies behind it and the reference stays valid.
      for (std::size_t i = fields.size(); i-- > 0;)
        if (&fields[i] != &f && same_name(fields[i].name, name))
          fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  fields.push_back({name, name + ": " + value + "\r\n"});
}

// The field's 8-bit text in a 7-bit form: parameters of a Content-* field
// as RFC 2231 values (a file name, as UTF-8), any other field's text as
// encoded words. False (unchanged) when the 8-bit text is not in a
// parameter of a Content-* field (its media type itself).
bool seven_bit_field(RawField& f) {
  const auto utf8 = [](std::string_view v) { return repaired_utf8(text_to_utf8(v, "").utf8); };
  if (!(f.name.size() > 8 && same_name(f.name.substr(0, 8), "Content-")))
    return encode_field_text(f, utf8(f.value()), false);
  // The value is split at semicolons outside quotes and put together again in a local string, so a
  // return of false leaves the field as it was. In `attachment; filename="é"; size=9` only the
  // second segment has 8-bit bytes and becomes an RFC 2231 value; "size=9" is copied onto a folded
  // line of its own.
  const std::string value = f.value();
  std::vector<std::string> segments(1);
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // A backslash inside quotes takes the next byte with it, so that an escaped quote does not end
    // the quoted string.
    if (c == '\\' && quoted && i + 1 < value.size()) {
      segments.back() += c;
      segments.back() += value[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted)
      segments.emplace_back();
    else
      segments.back() += c;
  }
  if (line_facts(segments[0]).eight_bit) return false;
  std::string text = f.name + ": " + segments[0];
  for (std::size_t i = 1; i < segments.size(); ++i) {
    std::string seg = segments[i];
    // A segment of blanks only, as after a trailing semicolon, becomes empty here (npos erases to
    // the end) and is dropped below.
    seg.erase(0, seg.find_first_not_of(" \t"));
    seg.erase(seg.find_last_not_of(" \t") + 1);
    const std::size_t eq = seg.find('=');
    if (!line_facts(seg).eight_bit || eq == std::string::npos || eq == 0) {
      if (line_facts(seg).eight_bit) return false;
      if (!seg.empty()) text += ";\r\n " + seg;
      continue;
    }
    std::string name = seg.substr(0, eq), v = seg.substr(eq + 1);
    name.erase(name.find_last_not_of(" \t") + 1);
    v.erase(0, v.find_first_not_of(" \t"));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (!name.empty() && name.back() == '*') name.pop_back();  // a value that said it was encoded
    if (name.empty() || line_facts(name).eight_bit ||
        name.find_first_of(" \t()<>@,;:\\\"/[]?=") != std::string::npos)
      return false;  // no parameter name to write it under
    text += rfc2231_parameter(name, utf8(v));
  }
  f.text = text + "\r\n";
  return true;
}

struct Fitter {
  bool eight_bit_allowed;
  std::vector<std::string>& warnings;
  bool changed = false;

  // One entity: its fields and its body, `where` naming it for messages.
  void fit(std::vector<RawField>& fields, std::string& body, const std::string& where,
           bool labelled, int depth) {
    // The fields of the outermost message (depth 0) are not touched here; those of parts and
    // enclosed messages are, and only when the server takes no 8-bit bytes.
    if (depth > 0 && !eight_bit_allowed)
      for (RawField& f : fields)
        if (line_facts(f.text).eight_bit) {
          if (seven_bit_field(f)) {
            warnings.push_back(where + ": its " + f.name + " field's 8-bit text goes as " +
                               (f.name.size() > 8 && same_name(f.name.substr(0, 8), "Content-")
                                    ? "RFC 2231 parameters"
                                    : "encoded words") +
                               ", as the server does not take 8BITMIME");
            changed = true;
          } else {
            warnings.push_back(where + " has 8-bit text in its " + f.name +
                               " field's value itself, which goes as it is; the server does not "
                               "take 8BITMIME and may refuse it");
          }
        }
    const std::string type = lower(field_value(fields, "Content-Type"));
    // The depth limit bounds the recursion: a body nested 50 levels down is handled as one leaf. A
    // multipart without a boundary, or whose boundary is not found in the body, falls through to
    // the leaf code as well.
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
    // A long line or a stray control byte always calls for encoding; 8-bit bytes do so only when
    // the server refuses them.
    const bool needs =
        facts.long_line || facts.bare_cr_or_nul || (facts.eight_bit && !eight_bit_allowed);
    const std::string cte = lower(field_value(fields, "Content-Transfer-Encoding"));
    // A body already in one of these encodings is left alone, since a second layer would be hidden
    // under a single label.
    if (!needs || cte == "base64" || cte == "quoted-printable") return;
    // A part without a Content-Type is text by MIME's default. Text is encoded from its lines,
    // whose ends are line breaks; other data is encoded as plain bytes, where CR and LF are
    // content.
    const bool text = type.empty() || type.compare(0, 5, "text/") == 0;
    EncodedBody encoded;
    if (text) {
      encoded = encode_body(body_lines(body), false, false);
    } else {
      encoded.encoding = TransferEncoding::base64;
      encoded.text = lib::bencode(body);
      if (!encoded.text.empty() && encoded.text.back() != '\n') encoded.text += "\r\n";
    }
    body = encoded.text;
    // Only the outermost message can be unlabelled, as the recursive calls pass true. facts still
    // describes the body before it was encoded, and the charset must follow that.
    if (!labelled) {
      replace_field(fields, "MIME-Version", "1.0");
      // 8-bit text without a label is read by the Japanese guess; ASCII as ASCII.
      replace_field(fields, "Content-Type",
                    facts.eight_bit ? "text/plain; charset=UTF-8" : "text/plain; charset=US-ASCII");
    }
    replace_field(fields, "Content-Transfer-Encoding", encoding_name(encoded.encoding));
    changed = true;
    std::string why;
    // One reason is told even when several hold, with the long line first.
    if (facts.long_line)
      why = "line " + std::to_string(facts.long_line) + " is " +
            std::to_string(facts.long_line_octets) + " octets long, more than the 998 SMTP allows";
    else if (facts.bare_cr_or_nul)
      why = "it holds a CR without LF or a NUL byte, which SMTP cannot carry";
    else
      why = "it holds 8-bit bytes and the server does not take 8BITMIME";
    warnings.push_back(where + " goes out as " + encoding_name(encoded.encoding) + ": " + why);
  }

  // The text before the first part or after the last, which readers do not
  // show: its 8-bit bytes as "?" and its long lines cut, for the server's sake.
  std::string filler(std::string text, const std::string& what) {
    const LineFacts facts = line_facts(text);
    // Text that keeps the limits is returned untouched, without a warning and without setting the
    // changed flag.
    if (!facts.long_line && (eight_bit_allowed || !facts.eight_bit)) return text;
    std::string out;
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\n')
        length = 0;
      else if (++length > max_line_octets) {
        out += "\r\n";
        length = 1;
      }
      if (!eight_bit_allowed && static_cast<unsigned char>(c) >= 0x80) c = '?';
      out += c;
    }
    warnings.push_back(what + " (text that readers do not show) " +
                       (facts.eight_bit && !eight_bit_allowed
                            ? std::string("had 8-bit bytes, sent as \"?\"")
                            : std::string("had a line over 998 octets, cut")) +
                       " for the server");
    changed = true;
    return out;
  }

  // The parts between the delimiter lines; false when the boundary never
  // stands on a line (the body is then treated as one part).
  bool fit_parts(std::string& body, const std::string& boundary, const std::string& where,
                 int depth) {
    const std::string dash = "--" + boundary;
    std::vector<std::string> lines = body_lines(body);
    std::vector<std::size_t> delimiters;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (delimiter(lines[i], dash)) delimiters.push_back(i);
    if (delimiters.empty()) return false;
    auto join = [&](std::size_t from, std::size_t to) {  // lines [from, to), no last CR LF
      std::string s;
      for (std::size_t i = from; i < to; ++i) s += lines[i] + (i + 1 < to ? "\r\n" : "");
      return s;
    };
    std::string out = filler(join(0, delimiters[0]), where + "'s preamble");
    // join left out the CR LF that stood before the first delimiter, so it is put back. When the
    // delimiter is the first line there is no preamble and nothing to add.
    if (delimiters[0] > 0) out += "\r\n";
    for (std::size_t k = 0; k < delimiters.size(); ++k) {
      const std::size_t d = delimiters[k];
      out += lines[d] + "\r\n";
      const bool closing = lines[d].compare(dash.size(), 2, "--") == 0;
      const std::size_t end = k + 1 < delimiters.size() ? delimiters[k + 1] : lines.size();
      // A later line that looks like a delimiter starts no part once the closing one is seen: the
      // epilogue runs to the last line, not to end, and the loop stops.
      if (closing) {
        // The epilogue, as it was.
        std::string rest = filler(join(d + 1, lines.size()), where + "'s epilogue");
        out += rest;
        if (!rest.empty() && ends_with_crlf(body)) out += "\r\n";
        break;
      }
      std::string text = join(d + 1, end);
      MessageText part = split_message(text);
      // The flag is cleared so that it speaks for this part alone. If it is still false after fit,
      // the original text is copied byte for byte; the earlier value is merged back afterwards, so
      // a change in a previous part is not forgotten.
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
      out += text;
      // A last part without its closing delimiter ends where the body does.
      if (k + 1 < delimiters.size() || ends_with_crlf(body)) out += "\r\n";
    }
    // Assigned last, because the loop above still asks whether the original body ended in CR LF.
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
    // Only CR LF ends a line, and it is not counted in the length. A lone CR or LF sets
    // bare_cr_or_nul and counts as an octet, so "a\nb\r\n" is one line of three octets.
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
  // Asked before the walk, since fit may add these two fields itself.
  const bool labelled = m.find("MIME-Version") != nullptr || m.find("Content-Type") != nullptr;
  fitter.fit(m.fields, m.body, "the body", labelled, 0);
  return fitter.changed;
}

}  // namespace mail
