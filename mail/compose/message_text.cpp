/*
 * Splits a message into raw header fields and a body, and lets callers look up, drop and rejoin
 * them. split_message first has crlf_lines complete the line ends, then walks the header line by
 * line and leaves the rest as the body. bytes joins the parts again with nothing but the blank
 * line added, so each field's text must end with its own CR LF.
 */
#include "mail/compose/message_text.h"

#include <cctype>

namespace mail {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string crlf_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string RawField::value() const {
  std::string v;
  // Only CR and LF go; the blank that starts a folded line stays and parts the words: "Subject:
  // a\r\n b\r\n" gives "a b". Text without a colon gives an empty value.
  const std::size_t colon = text.find(':');
  for (std::size_t i = colon == std::string::npos ? text.size() : colon + 1; i < text.size(); ++i)
    if (text[i] != '\r' && text[i] != '\n') v += text[i];
  const std::size_t first = v.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return v.substr(first, v.find_last_not_of(" \t") - first + 1);
}

const RawField* MessageText::find(std::string_view name) const {
  for (const RawField& f : fields)
    if (same_name(f.name, name)) return &f;
  return nullptr;
}

std::vector<const RawField*> MessageText::all(std::string_view name) const {
  std::vector<const RawField*> out;
  for (const RawField& f : fields)
    if (same_name(f.name, name)) out.push_back(&f);
  return out;
}

std::size_t MessageText::remove(std::string_view name) {
  std::size_t n = 0;
  // Backwards, so that an erase moves only fields already looked at.
  for (std::size_t i = fields.size(); i-- > 0;)
    if (same_name(fields[i].name, name)) {
      fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(i));
      ++n;
    }
  return n;
}

std::string MessageText::bytes() const {
  std::string out;
  for (const RawField& f : fields) out += f.text;
  out += "\r\n";
  out += body;
  return out;
}

namespace {

// "Name:" with a name of printable ASCII other than the colon.
std::size_t field_name_length(std::string_view line) {
  // A blank, a control character or an 8-bit byte before the colon stops the scan and gives 0, so
  // "Subject : x" is no field.
  std::size_t i = 0;
  while (i < line.size() && line[i] > 0x20 && line[i] < 0x7F && line[i] != ':') ++i;
  return i > 0 && i < line.size() && line[i] == ':' ? i : 0;
}

}  // namespace

MessageText split_message(std::string_view bytes) {
  const std::string text = crlf_lines(bytes);
  MessageText m;
  std::size_t at = 0, number = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    end = end == std::string::npos ? text.size() : end + 2;
    const std::string_view line(text.data() + at, end - at);
    ++number;
    if (line == "\r\n") {
      at = end;
      break;
    }
    // A line holds at least one character here, so line[0] exists. A folded line with no field
    // before it falls through, and its leading blank makes field_name_length return 0.
    if ((line[0] == ' ' || line[0] == '\t') && !m.fields.empty()) {
      m.fields.back().text += line;
    } else if (const std::size_t n = field_name_length(line)) {
      m.fields.push_back({std::string(line.substr(0, n)), std::string(line)});
    } else {
      // `at` is not moved on, so the line that is no field becomes the first line of the body and
      // no text is lost.
      m.header_ended_at = number;
      break;
    }
    at = end;
  }
  m.body = text.substr(std::min(at, text.size()));
  // A last field without its line end still ends its line.
  if (!m.fields.empty()) {
    std::string& last = m.fields.back().text;
    if (last.size() < 2 || last.compare(last.size() - 2, 2, "\r\n") != 0) last += "\r\n";
  }
  return m;
}

// The lines of a CR LF body without their line ends; a last line without
// its end counts.
std::vector<std::string> body_lines(std::string_view body) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < body.size();) {
    std::size_t end = body.find("\r\n", start);
    // Taken before `end` is clamped, while npos still tells a last line without its end.
    // "a\r\n\r\nb" gives "a", "" and "b"; a closing CR LF adds no empty line.
    const std::size_t next = end == std::string_view::npos ? body.size() : end + 2;
    if (end == std::string_view::npos) end = body.size();
    out.emplace_back(body.substr(start, end - start));
    start = next;
  }
  return out;
}

}  // namespace mail
