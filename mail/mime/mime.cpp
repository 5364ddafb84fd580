#include "mail/mime/mime.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace mail {
namespace {

// The length of the line end at the end of `line` (0, 1 or 2).
std::size_t eol_length(std::string_view line) {
  if (line.ends_with("\r\n")) return 2;
  if (line.ends_with('\n') || line.ends_with('\r')) return 1;
  return 0;
}

// Whether `line` is the separator `sep` ("--" boundary) as a boundary line,
// and whether it closes ("--" after it).
bool boundary_line(std::string_view line, std::string_view sep, bool* close) {
  if (!line.starts_with(sep)) return false;
  std::string_view rest = line.substr(sep.size());
  rest.remove_suffix(eol_length(rest));
  bool end = false;
  if (rest.starts_with("--")) {
    std::string_view after = rest.substr(2);
    if (after.find_first_not_of(" \t") == std::string_view::npos) {
      end = true;
      rest = {};
    }
  }
  if (!end && rest.find_first_not_of(" \t") != std::string_view::npos) return false;
  if (close) *close = end;
  return true;
}

// The first CR or LF at or after `pos`, or npos: eight bytes at a time,
// since most of a message is long runs of base64 lines.
std::size_t line_break(std::string_view text, std::size_t pos) {
  const char* p = text.data() + pos;
  const char* const end = text.data() + text.size();
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // A byte of w that is CR or LF gives a zero byte in one of these.
    const std::uint64_t cr = w ^ (ones * '\r'), lf = w ^ (ones * '\n');
    if (((cr - ones) & ~cr & highs) | ((lf - ones) & ~lf & highs)) break;
    p += 8;
  }
  for (; p < end; ++p)
    if (*p == '\r' || *p == '\n') return static_cast<std::size_t>(p - text.data());
  return std::string_view::npos;
}

// The message's lines, each with its line end, and the separators of the
// enclosing multiparts, any of which ends the text of a part inside.
class Lines {
 public:
  Lines(std::string_view text, const ReadProgress& progress) : text_(text), progress_(progress) {}

  // The next line, or false at the end (of the text, or at an enclosing
  // boundary line, which stays unread).
  bool next(std::string_view& line) {
    if (!peek(line)) return false;
    pos_ += line.size();
    progress_.passed(line.data());
    return true;
  }
  bool peek(std::string_view& line) const {
    if (pos_ >= text_.size()) return false;
    std::size_t end = line_break(text_, pos_);
    if (end == std::string_view::npos) {
      end = text_.size();
    } else if (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') {
      end += 2;
    } else {
      end += 1;
    }
    line = text_.substr(pos_, end - pos_);
    for (const std::string& sep : enclosing_)
      if (boundary_line(line, sep, nullptr)) return false;
    return true;
  }
  void unread(std::string_view line) { pos_ -= line.size(); }
  void push(std::string sep) { enclosing_.push_back(std::move(sep)); }
  void pop() { enclosing_.pop_back(); }
  // Everything up to the end, in the text itself.
  std::string_view rest() {
    const std::size_t start = pos_;
    std::string_view line;
    while (next(line)) {
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  std::string_view text_;
  ReadProgress progress_;
  std::size_t pos_ = 0;
  std::vector<std::string> enclosing_;
};

bool header_line(std::string_view line) {
  if (line.starts_with("From ")) return true;
  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) return true;
  for (char c : line) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == ':') return true;
    if (u < 0x21 || u > 0x7E) return false;
  }
  return false;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string_view trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e + 1 - b);
}

// Reads the header block; the blank line after it is consumed.
void read_fields(Lines& lines, Part& part) {
  std::vector<std::string_view> block;
  std::string_view line;
  while (lines.next(line)) {
    if (!header_line(line)) {
      if (line[0] != '\r' && line[0] != '\n') {
        part.defects.push_back("no blank line after the header");
        lines.unread(line);
      }
      break;
    }
    block.push_back(line);
  }
  std::string name, value;
  bool have = false;
  auto flush = [&] {
    if (!have) return;
    // Unfolding: the line ends go, the blanks that start each continuation stay.
    std::string unfolded;
    for (char c : value)
      if (c != '\r' && c != '\n') unfolded += c;
    part.fields.push_back({name, unfolded});
    have = false;
  };
  for (std::size_t i = 0; i < block.size(); ++i) {
    std::string_view l = block[i];
    if (l[0] == ' ' || l[0] == '\t') {
      if (!have) {
        part.defects.push_back("the header starts with a continuation line");
        continue;
      }
      value += l;
      continue;
    }
    flush();
    if (i == 0 && l.starts_with("From ")) continue;  // the mbox envelope line
    const std::size_t colon = l.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
      part.defects.push_back("a header line without a field name");
      continue;
    }
    name.assign(l.substr(0, colon));
    std::string_view v = l.substr(colon + 1);
    const std::size_t start = v.find_first_not_of(" \t");
    value.assign(start == std::string_view::npos ? std::string_view{} : v.substr(start));
    have = true;
  }
  flush();
}

void parse_part(Lines& lines, Part& part, const char* default_type, int depth);

void parse_multipart(Lines& lines, Part& part, const std::string& boundary, int depth) {
  const std::string sep = "--" + boundary;
  const char* child_default = part.type == "multipart/digest" ? "message/rfc822" : "text/plain";
  std::string_view preamble;  // its lines follow one another in the text
  bool in_preamble = true, closed = false;
  std::string_view line;
  while (lines.next(line)) {
    bool close = false;
    if (!boundary_line(line, sep, &close)) {
      // Only before the first boundary: parts end at one.
      preamble = preamble.empty()
                     ? line
                     : std::string_view(preamble.data(),
                                        static_cast<std::size_t>(line.data() - preamble.data()) +
                                            line.size());
      continue;
    }
    if (close) {
      closed = true;
      break;
    }
    in_preamble = false;
    // Boundary lines in a row stand for one.
    std::string_view more;
    while (lines.peek(more) && boundary_line(more, sep, &close) && !close) lines.next(more);
    lines.push(sep);
    Part child;
    parse_part(lines, child, child_default, depth + 1);
    lines.pop();
    // The line end before the boundary belongs to the boundary: it goes
    // from the last leaf that the part's text ends in (a message/* part
    // ends in its message).
    Part* last = &child;
    while (last->container && last->type.compare(0, 8, "message/") == 0) last = &last->parts[0];
    if (!last->container && last->type.compare(0, 10, "multipart/") != 0)
      last->body.remove_suffix(eol_length(last->body));
    part.parts.push_back(std::move(child));
  }
  if (in_preamble) {
    part.defects.push_back("no first boundary");
    part.body = preamble;
    lines.rest();
    return;
  }
  part.container = true;
  if (!closed) {
    part.defects.push_back("no closing boundary");
    return;
  }
  lines.rest();  // the epilogue
}

void parse_part(Lines& lines, Part& part, const char* default_type, int depth) {
  read_fields(lines, part);
  part.type = default_type;
  if (const Field* ct = part.field("content-type")) {
    std::string kind;
    part.type_params = parse_params(ct->value, &kind);
    if (std::count(kind.begin(), kind.end(), '/') == 1) {
      part.type = kind;
    } else {
      part.defects.push_back("a content type that is no type/subtype");
    }
  }
  if (const Field* cd = part.field("content-disposition"))
    part.disposition_params = parse_params(cd->value, &part.disposition);
  part.encoding = "7bit";
  if (const Field* te = part.field("content-transfer-encoding")) {
    std::string e = lower(trim(te->value));
    if (!e.empty()) part.encoding = e;
  }

  if (depth >= max_depth &&
      (part.type.compare(0, 10, "multipart/") == 0 || part.type.compare(0, 8, "message/") == 0)) {
    part.defects.push_back("parts nested too deeply; the rest is taken as one part");
    part.body = lines.rest();
    return;
  }
  if (part.type.compare(0, 10, "multipart/") == 0) {
    const Param* b = part.param("boundary");
    if (!b) {
      part.defects.push_back("a multipart without a boundary");
      part.body = lines.rest();
      return;
    }
    parse_multipart(lines, part, b->value, depth);
    return;
  }
  if (part.type.compare(0, 8, "message/") == 0 && part.type != "message/delivery-status") {
    Part inner;
    parse_part(lines, inner, "text/plain", depth + 1);
    part.parts.push_back(std::move(inner));
    part.container = true;
    return;
  }
  part.body = lines.rest();
}

// A value as written: a quoted string is unquoted (backslash pairs undone).
std::string unquote(std::string_view v) {
  v = trim(v);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string r;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      if (v[i] == '\\' && i + 2 < v.size()) ++i;
      r += v[i];
    }
    return r;
  }
  return std::string(v);
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string percent(std::string_view plain) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  for (char c : plain) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '.' ||
        c == '-' || c == '_') {
      r += c;
    } else {
      r += '%';
      r += hex[u >> 4];
      r += hex[u & 15];
    }
  }
  return r;
}

}  // namespace

std::vector<Param> parse_params(std::string_view value, std::string* kind) {
  // Split at ";" outside quoted strings.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size()) {
      const char c = value[i];
      if (quoted && c == '\\') {
        ++i;
        continue;
      }
      if (c == '"') quoted = !quoted;
      if (c != ';' || quoted) continue;
    }
    pieces.push_back(value.substr(start, i - start));
    start = i + 1;
  }
  if (kind) *kind = lower(trim(pieces.empty() ? std::string_view{} : pieces[0]));

  struct Segment {
    std::string value;
    bool extended;
  };
  std::vector<std::pair<std::string, std::map<int, Segment>>> joined;
  std::map<std::string, std::size_t> joined_at;
  std::vector<Param> out;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = lower(trim(piece.substr(0, eq)));
    const std::string_view raw = piece.substr(eq + 1);
    bool extended = false;
    if (name.ends_with('*')) {
      extended = true;
      name.pop_back();
    }
    int index = -1;
    const std::size_t star = name.rfind('*');
    if (star != std::string::npos && is_digits(std::string_view(name).substr(star + 1))) {
      index = std::stoi(name.substr(star + 1, 6));
      name.resize(star);
    }
    if (index < 0 && !extended) {
      out.push_back({name, unquote(raw), false, {}});
      continue;
    }
    const auto [slot, added] = joined_at.emplace(name, joined.size());
    if (added) joined.push_back({name, {}});
    // Mailers quote extended values too: the quotes are no part of them.
    joined[slot->second].second[index < 0 ? 0 : index] = {unquote(raw), extended};
  }
  std::vector<Param> pieced;
  for (auto& entry : joined) {
    const std::string& name = entry.first;
    auto& segments = entry.second;
    Param p{name, {}, false, {}};
    bool first = true;
    for (auto& [index, seg] : segments) {
      std::string v = seg.value;
      if (first && seg.extended) {
        // charset'language'value
        const std::size_t q1 = v.find('\''),
                          q2 = q1 == std::string::npos ? q1 : v.find('\'', q1 + 1);
        if (q2 != std::string::npos) {
          p.charset = v.substr(0, q1);
          v = v.substr(q2 + 1);
        }
        p.extended = true;
      }
      first = false;
      p.value += seg.extended ? v : percent(v);
    }
    if (!p.extended) {
      // Only plain continuations: the plain text itself.
      p.value.clear();
      for (auto& [index, seg] : segments) p.value += seg.value;
    }
    pieced.push_back(std::move(p));
  }
  if (!pieced.empty()) {
    // A plain parameter of a name that also came in pieces gives way.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const Param& q) { return joined_at.count(q.name) > 0; }),
              out.end());
    for (Param& p : pieced) out.push_back(std::move(p));
  }
  return out;
}

const Field* Part::field(std::string_view name) const {
  for (const Field& f : fields)
    if (lower(f.name) == lower(name)) return &f;
  return nullptr;
}

const Param* Part::param(std::string_view name) const {
  for (const Param& p : type_params)
    if (p.name == name) return &p;
  return nullptr;
}

std::string Part::charset() const {
  const Param* p = param("charset");
  return p ? lower(trim(p->value)) : std::string();
}

const Param* Part::file_name() const {
  for (const Param& p : disposition_params)
    if (p.name == "filename") return &p;
  return param("name");
}

Part parse_message(std::string_view raw, const ReadProgress& progress) {
  Lines lines(raw, progress);
  Part message;
  parse_part(lines, message, "text/plain", 0);
  return message;
}

}  // namespace mail
