#include "mail/mime/mime.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>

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
    return (enclosing_.empty() && blank_ended_.empty()) || !line.starts_with("--") ||
           !enclosing_boundary(line);
  }
  void unread(std::string_view line) { pos_ -= line.size(); }
  void push(const std::string& sep) { ++(ends_blank(sep) ? blank_ended_ : enclosing_)[sep]; }
  void pop(const std::string& sep) {
    auto& set = ends_blank(sep) ? blank_ended_ : enclosing_;
    const auto at = set.find(sep);
    if (at != set.end() && --at->second == 0) set.erase(at);
  }
  // Everything up to the end, in the text itself.
  std::string_view rest() {
    const std::size_t start = pos_;
    std::string_view line;
    while (next(line)) {
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  // Whether the line is a boundary line of an enclosing multipart: only the
  // separator it would be is looked up, so that deep nesting costs no
  // more per line than shallow.
  bool enclosing_boundary(std::string_view line) const {
    std::string_view t = line.substr(0, line.size() - eol_length(line));
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (enclosing_.count(std::string(t))) return true;
    if (t.ends_with("--") && enclosing_.count(std::string(t.substr(0, t.size() - 2)))) return true;
    // A separator that itself ends in blanks (the rare kind) is tried whole.
    for (const auto& [sep, n] : blank_ended_)
      if (boundary_line(line, sep, nullptr)) return true;
    return false;
  }

  static bool ends_blank(std::string_view sep) { return sep.ends_with(' ') || sep.ends_with('\t'); }

  std::string_view text_;
  ReadProgress progress_;
  std::size_t pos_ = 0;
  // Separator, and how many enclosing multiparts have it.
  std::unordered_map<std::string, int> enclosing_, blank_ended_;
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

// A field's value is kept up to this many bytes, and a header up to this
// many fields and bytes in all: a header block of any size is read in
// bounded memory, what lies beyond is left out with a defect that names the
// field.
constexpr std::size_t most_field_bytes = 4 << 20;
constexpr std::size_t most_header_bytes = 16 << 20;
constexpr std::size_t most_fields = 100'000;

// Reads the header block, line by line as it comes; the blank line after it
// is consumed.
void read_fields(Lines& lines, Part& part) {
  std::string name, value;
  bool have = false, cut = false, too_many = false;
  std::size_t kept = 0;  // bytes of the values kept so far
  auto flush = [&] {
    if (!have) return;
    if (cut)
      part.defects.push_back("the " + name + " field is longer than " +
                             std::to_string(most_field_bytes) + " bytes: the rest is left out");
    if (part.fields.size() < most_fields && kept + value.size() <= most_header_bytes) {
      kept += value.size();
      part.fields.push_back({name, value});
    } else if (!too_many) {
      too_many = true;
      part.defects.push_back("the header has more than " + std::to_string(most_fields) +
                             " fields or " + std::to_string(most_header_bytes) + " bytes: the " +
                             name + " field and those after it are left out");
    }
    value.clear();
    have = cut = false;
  };
  // Unfolding: the line ends go, the blanks that start each continuation stay.
  auto add = [&](std::string_view text) {
    for (char c : text) {
      if (c == '\r' || c == '\n') continue;
      if (value.size() == most_field_bytes) {
        cut = true;
        return;
      }
      value += c;
    }
  };
  std::string_view line;
  bool first = true;
  while (lines.next(line)) {
    if (!header_line(line)) {
      if (line[0] != '\r' && line[0] != '\n') {
        part.defects.push_back("no blank line after the header");
        lines.unread(line);
      }
      break;
    }
    const bool at_start = first;
    first = false;
    if (line[0] == ' ' || line[0] == '\t') {
      if (!have) {
        part.defects.push_back("the header starts with a continuation line");
        continue;
      }
      add(line);
      continue;
    }
    flush();
    if (at_start && line.starts_with("From ")) continue;  // the mbox envelope line
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
      part.defects.push_back("a header line without a field name");
      continue;
    }
    name.assign(line.substr(0, std::min<std::size_t>(colon, 998)));
    std::string_view v = line.substr(colon + 1);
    const std::size_t start = v.find_first_not_of(" \t");
    add(start == std::string_view::npos ? std::string_view{} : v.substr(start));
    have = true;
  }
  flush();
}

bool is_multipart(const Part& p) { return p.type.compare(0, 10, "multipart/") == 0; }
bool is_message(const Part& p) { return p.type.compare(0, 8, "message/") == 0; }

// A multipart being read: its separator and how far its parts have come.
struct Open {
  Part* part;
  int depth;
  std::string sep;
  const char* child_default;
  std::string_view preamble;  // its lines follow one another in the text
  bool in_preamble = true;
  bool in_child = false;  // the last of part->parts is being read
};

// Reads a part's fields and decides what it is. A leaf takes its body now;
// a message/* part goes on with the message inside; a multipart is
// returned open, its parts read by the caller.
bool begin_part(Lines& lines, Part*& part, const char* default_type, int& depth, Open& open) {
  for (;;) {
    read_fields(lines, *part);
    part->type = default_type;
    if (const Field* ct = part->field("content-type")) {
      std::string kind;
      part->type_params = parse_params(ct->value, &kind, &part->defects);
      if (std::count(kind.begin(), kind.end(), '/') == 1) {
        part->type = kind;
      } else {
        part->defects.push_back("a content type that is no type/subtype");
      }
    }
    if (const Field* cd = part->field("content-disposition"))
      part->disposition_params = parse_params(cd->value, &part->disposition, &part->defects);
    part->encoding = "7bit";
    if (const Field* te = part->field("content-transfer-encoding")) {
      std::string e = lower(trim(te->value));
      if (!e.empty()) part->encoding = e;
    }

    if (depth >= max_depth && (is_multipart(*part) || is_message(*part))) {
      part->defects.push_back("parts nested too deeply; the rest is taken as one part");
      part->body = lines.rest();
      return false;
    }
    if (is_multipart(*part)) {
      const std::string boundary = part->param_text("boundary");
      if (!part->param("boundary")) {
        part->defects.push_back("a multipart without a boundary");
        part->body = lines.rest();
        return false;
      }
      open = Open{part,
                  depth,
                  "--" + boundary,
                  part->type == "multipart/digest" ? "message/rfc822" : "text/plain",
                  {}};
      return true;
    }
    if (is_message(*part) && part->type != "message/delivery-status") {
      part->container = true;
      part = &part->parts.emplace_back();
      default_type = "text/plain";
      ++depth;
      continue;
    }
    part->body = lines.rest();
    return false;
  }
}

// The line end before a boundary belongs to the boundary: it goes from the
// last leaf that the part's text ends in (a message/* part ends in its
// message).
void drop_last_line_end(Part& child) {
  Part* last = &child;
  while (last->container && is_message(*last)) last = &last->parts[0];
  if (!last->container && !is_multipart(*last)) last->body.remove_suffix(eol_length(last->body));
}

// Reads a part and everything inside it. The multiparts still open are
// kept on a list of their own, not on the stack: a message may nest as
// deep as max_depth.
void parse_part(Lines& lines, Part& top, const char* default_type, int depth) {
  std::vector<Open> open;
  Part* part = &top;
  Open o;
  if (!begin_part(lines, part, default_type, depth, o)) return;
  open.push_back(std::move(o));
  while (!open.empty()) {
    Open& m = open.back();
    if (m.in_child) {
      lines.pop(m.sep);
      drop_last_line_end(m.part->parts.back());
      m.in_child = false;
    }
    bool closed = false, ended = true;
    std::string_view line;
    while (lines.next(line)) {
      bool close = false;
      if (!boundary_line(line, m.sep, &close)) {
        // Only before the first boundary: parts end at one.
        m.preamble =
            m.preamble.empty()
                ? line
                : std::string_view(
                      m.preamble.data(),
                      static_cast<std::size_t>(line.data() - m.preamble.data()) + line.size());
        continue;
      }
      if (close) {
        closed = true;
        break;
      }
      m.in_preamble = false;
      // Boundary lines in a row stand for one.
      std::string_view more;
      while (lines.peek(more) && boundary_line(more, m.sep, &close) && !close) lines.next(more);
      lines.push(m.sep);
      Part* child = &m.part->parts.emplace_back();
      int child_depth = m.depth + 1;
      m.in_child = true;
      if (begin_part(lines, child, m.child_default, child_depth, o)) {
        open.push_back(std::move(o));  // m is gone from here on
        ended = false;
        break;
      }
      lines.pop(m.sep);
      drop_last_line_end(m.part->parts.back());
      m.in_child = false;
    }
    if (!ended) continue;
    Part& p = *m.part;
    if (m.in_preamble) {
      p.defects.push_back("no first boundary");
      p.body = m.preamble;
      lines.rest();
    } else {
      p.container = true;
      if (!closed) {
        p.defects.push_back("no closing boundary");
      } else {
        lines.rest();  // the epilogue
      }
    }
    open.pop_back();
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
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

// A parameter as written: its name and its value, unquoted.
struct RawParam {
  std::string name;
  std::string value;
};

bool token_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F && !std::strchr("()<>@,;:\\\"/[]?=", c);
}

// Whether a parameter starts at `at`: blanks, a name, blanks, "=".
bool param_start(std::string_view v, std::size_t at) {
  while (at < v.size() && (v[at] == ' ' || v[at] == '\t')) ++at;
  const std::size_t name = at;
  while (at < v.size() && token_char(v[at])) ++at;
  if (at == name) return false;
  while (at < v.size() && (v[at] == ' ' || v[at] == '\t')) ++at;
  return at < v.size() && v[at] == '=';
}

// Splits the parameters. A quoted value ends at its closing quote; what
// stands between it and the next ";" is junk, left out with a defect. A
// quote left open ends at a ";" that starts another parameter, so that no
// value takes in the parameter syntax after it.
std::vector<RawParam> split_params(std::string_view v, std::size_t at,
                                   std::vector<std::string>* defects) {
  std::vector<RawParam> out;
  auto junk = [&](const std::string& name, std::string_view what) {
    if (defects && what.find_first_not_of(" \t") != std::string_view::npos)
      defects->push_back("the parameter " + name + " is followed by \"" + std::string(trim(what)) +
                         "\", which is left out");
  };
  while (at < v.size()) {
    if (v[at] == ';' || v[at] == ' ' || v[at] == '\t') {
      ++at;
      continue;
    }
    const std::size_t semi = v.find(';', at), eq = v.find('=', at);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // No "=": not a parameter.
      at = semi == std::string_view::npos ? v.size() : semi + 1;
      continue;
    }
    RawParam p{lower(trim(v.substr(at, eq - at))), {}};
    at = eq + 1;
    while (at < v.size() && (v[at] == ' ' || v[at] == '\t')) ++at;
    if (at < v.size() && v[at] == '"') {
      bool closed = false;
      std::size_t i = at + 1;
      for (; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
          p.value += v[++i];
          continue;
        }
        if (v[i] == '"') {
          closed = true;
          break;
        }
        if (v[i] == ';' && param_start(v, i + 1)) break;
        p.value += v[i];
      }
      if (closed) {
        const std::size_t end = std::min(v.find(';', i + 1), v.size());
        junk(p.name, v.substr(i + 1, end - i - 1));
        at = end;
      } else {
        if (defects)
          defects->push_back("the quoted value of the parameter " + p.name +
                             " has no closing quote");
        p.value = std::string(trim(p.value));
        at = i;
      }
    } else {
      const std::size_t end = std::min(semi, v.size());
      std::string_view value = trim(v.substr(at, end - at));
      // A quote in a plain value ends it: the rest is junk.
      if (const std::size_t q = value.find('"'); q != std::string_view::npos) {
        junk(p.name, value.substr(q));
        value = trim(value.substr(0, q));
      }
      p.value = std::string(value);
      at = end;
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

std::vector<Param> parse_params(std::string_view value, std::string* kind,
                                std::vector<std::string>* defects) {
  // The type before the first ";" -- unless what stands there is already a
  // parameter (a name="..." with no type before it).
  std::size_t semi = 0;
  bool quoted = false;
  for (; semi < value.size(); ++semi) {
    if (value[semi] == '"') quoted = !quoted;
    if (value[semi] == ';' && !quoted) break;
  }
  std::string_view type = value.substr(0, semi);
  std::size_t params_at = semi;
  if (type.find('/') == std::string_view::npos && param_start(value, 0)) {
    type = {};
    params_at = 0;
  }
  if (kind) *kind = lower(trim(type));
  const std::vector<RawParam> pieces = split_params(value, params_at, defects);

  struct Segment {
    std::string value;
    bool extended;
  };
  std::vector<std::pair<std::string, std::map<int, Segment>>> joined;
  std::map<std::string, std::size_t> joined_at;
  std::vector<Param> out;
  for (const RawParam& piece : pieces) {
    std::string name = piece.name;
    const std::string& raw = piece.value;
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
      out.push_back({name, raw, false, {}});
      continue;
    }
    const auto [slot, added] = joined_at.emplace(name, joined.size());
    if (added) joined.push_back({name, {}});
    // Mailers quote extended values too: the quotes are no part of them.
    joined[slot->second].second[index < 0 ? 0 : index] = {raw, extended};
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

std::string param_bytes(const Param& p) {
  if (!p.extended) return p.value;
  std::string r;
  for (std::size_t i = 0; i < p.value.size(); ++i) {
    const char c = p.value[i];
    const int hi = i + 2 < p.value.size() ? hex_digit(p.value[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_digit(p.value[i + 2]) : -1;
    if (c == '%' && lo >= 0) {
      r += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      r += c;
    }
  }
  return r;
}

std::string Part::param_text(std::string_view name) const {
  const Param* p = param(name);
  return p ? param_bytes(*p) : std::string();
}

std::string Part::charset() const { return lower(trim(param_text("charset"))); }

const Param* Part::file_name() const {
  for (const Param& p : disposition_params)
    if (p.name == "filename") return &p;
  return param("name");
}

Part parse_message(std::string_view raw, const ReadProgress& progress) {
  // A byte-order mark that some Windows software writes before the header
  // would make the whole message a body.
  const bool bom = raw.starts_with("\xEF\xBB\xBF");
  if (bom) raw.remove_prefix(3);
  Lines lines(raw, progress);
  Part message;
  parse_part(lines, message, "text/plain", 0);
  if (bom) message.defects.push_back("a UTF-8 byte-order mark before the header is skipped");
  return message;
}

}  // namespace mail
