// imap_response.cpp -- the IMAP response reader: a response is read line
// by line, each line announcing at its end the literal that follows it.
#include "mail/protocols/imap_response.h"

#include <algorithm>
#include <initializer_list>

namespace mail::imap {
namespace {

// Reads one IMAP response and turns it into a Response: kind, tag, name and either a status text
// or a tree of values. Parser works line by line; where a line ends in a literal's announcement,
// the literal's bytes are taken next and parsing goes on in the line behind them. A literal goes
// to the sink that the caller's route picks, or into the value itself. The first fault is kept in
// result_ and the false returns carry it out to run.
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed, and so count as
// control characters.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The data responses whose values are read as values; the values of others
// are skipped, so that an extension the server adds cannot break the session.
bool known_data(std::string_view name) {
  return one_of(name, {"CAPABILITY", "LIST", "LSUB", "FLAGS", "SEARCH", "EXISTS", "RECENT",
                       "EXPUNGE", "FETCH", "STATUS", "ENABLED"});
}

class Collect : public ByteSink {
 public:
  explicit Collect(std::string& into) : into_(into) {}
  bool write(std::string_view bytes) override {
    into_.append(bytes);
    return true;
  }

 private:
  std::string& into_;
};

class Discard : public ByteSink {
 public:
  bool write(std::string_view) override { return true; }
};

// Remembers whether the caller's sink refused bytes, as the input reports
// a refusal and a closed connection alike.
class Watch : public ByteSink {
 public:
  explicit Watch(ByteSink& to) : to_(to) {}
  bool write(std::string_view bytes) override {
    // Once set, refused stays set, so later writes fail whatever the sink says; take reads it
    // afterwards.
    if (!to_.write(bytes)) refused = true;
    return !refused;
  }
  bool refused = false;

 private:
  ByteSink& to_;
};

class Parser {
 public:
  Parser(Input& in, Response& out, const Limits& limits, LiteralRoute* route)
      : in_(in), out_(out), limits_(limits), route_(route) {}

  ReadResult run() {
    out_ = Response{};
    if (!next_line()) return result_;
    if (!line_.empty() && line_[0] == '+') {
      out_.kind = Response::Kind::continuation;
      // "+ go on" and "+go on" both give "go on"; a lone "+" gives an empty text.
      out_.text = line_.substr(line_.size() > 1 && line_[1] == ' ' ? 2 : 1);
      return result_;
    }
    const std::string tag = word();
    if (tag.empty()) return fail(Fault::malformed, "a response without a tag");
    if (tag == "*") {
      out_.kind = Response::Kind::untagged;
      std::string first = word();
      // In "* 23 EXISTS" the number comes before the name. It goes through Value::number for the
      // overflow check.
      if (!first.empty() && first.find_first_not_of("0123456789") == std::string::npos) {
        Value v;
        v.text = first;
        out_.number = v.number();
        if (!out_.number) return fail(Fault::malformed, "a message number out of range");
        first = word();
      }
      // Must be set before the values are read: a route is handed out_ in the middle of the
      // response and goes by its name.
      out_.name = upper(first);
      if (out_.name.empty()) return fail(Fault::malformed, "an untagged response without a name");
      // A status word behind a number is not read as a status; it falls through to be skipped as
      // unknown data.
      if (!out_.number && out_.is_status()) {
        status_text();
      } else if (known_data(out_.name)) {
        values(0, out_.values, 0);
      } else {
        skip_rest();
      }
      return result_;
    }
    out_.kind = Response::Kind::tagged;
    out_.tag = tag;
    out_.name = upper(word());
    if (!one_of(out_.name, {"OK", "NO", "BAD"}))
      return fail(Fault::malformed, "a tagged response that is not OK, NO or BAD");
    status_text();
    return result_;
  }

 private:
  ReadResult fail(Fault f, std::string what) {
    // Only the first fault counts; one that follows from it changes nothing.
    if (result_.ok()) result_ = ReadResult{f, std::move(what)};
    return result_;
  }

  bool charge(std::uint64_t bytes) {
    // Subtracts instead of adding: used_ never passes the limit, so this cannot wrap, while used_
    // plus a literal's length near 2^64 could. With a limit of 100 and 90 used, 10 more bytes pass
    // and 11 do not.
    if (bytes > limits_.response - used_) {
      fail(Fault::too_long,
           "a response of more than " + std::to_string(limits_.response) + " bytes");
      return false;
    }
    used_ += static_cast<std::size_t>(bytes);
    return true;
  }

  bool next_line() {
    line_.clear();
    pos_ = 0;
    switch (in_.line(line_, limits_.line)) {
      case Io::ok:
        return charge(line_.size());
      case Io::too_long:
        fail(Fault::too_long, "a line of more than " + std::to_string(limits_.line) + " bytes");
        return false;
      case Io::closed:
      case Io::timed_out:
      case Io::failed:
        break;
    }
    // Closed, timed out and failed all become Fault::ended; only the input's own words tell them
    // apart.
    fail(Fault::ended, "the reply broke off" + because());
    return false;
  }

  bool at_end() const { return pos_ >= line_.size(); }

  std::string because() const {
    const std::string why = in_.why();
    return why.empty() ? "" : ": " + why;
  }

  // The text up to the next space, and the space.
  std::string word() {
    // find gives npos when no space is left, and min turns that into the line's end. Two spaces in
    // a row give an empty word.
    const std::size_t end = std::min(line_.find(' ', pos_), line_.size());
    std::string w = line_.substr(pos_, end - pos_);
    pos_ = std::min(end + 1, line_.size());
    return w;
  }

  // "[CODE text] text": the code and the text of a status.
  void status_text() {
    // "[UIDNEXT 12] ready" gives the code UIDNEXT, the code text "12" and the text "ready". A "["
    // that is never closed is no fault: all of it is then text.
    if (!at_end() && line_[pos_] == '[') {
      const std::size_t close = line_.find(']', pos_);
      if (close != std::string::npos) {
        const std::string inside = line_.substr(pos_ + 1, close - pos_ - 1);
        const std::size_t space = inside.find(' ');
        out_.code = upper(inside.substr(0, space));
        if (space != std::string::npos) out_.code_text = inside.substr(space + 1);
        pos_ = close + 1;
        if (!at_end() && line_[pos_] == ' ') ++pos_;
      }
    }
    out_.text = line_.substr(pos_);
  }

  // The rest of a response not read as values, literals included.
  void skip_rest() {
    for (;;) {
      std::uint64_t size = 0;
      // Even skipped data has to be followed through its literals, as their bytes may hold line
      // ends and would otherwise be read as responses.
      if (!literal_at_end(size)) return;
      Discard nowhere;
      if (!charge(size) || !take(size, nowhere) || !next_line()) return;
    }
  }

  // Whether the line ends with a literal's announcement "{N}".
  bool literal_at_end(std::uint64_t& size) {
    if (line_.empty() || line_.back() != '}') return false;
    const std::size_t open = line_.rfind('{');
    if (open == std::string::npos || open < pos_) return false;
    std::size_t p = open;
    return count(p, size) && p == line_.size();
  }

  // "{N}" at `p`; false (and a fault) when N is no length.
  bool count(std::size_t& p, std::uint64_t& size) {
    ++p;
    size = 0;
    const std::size_t start = p;
    while (p < line_.size() && line_[p] >= '0' && line_[p] <= '9') {
      const std::uint64_t d = static_cast<std::uint64_t>(line_[p] - '0');
      // Tested before multiplying, so that the sum cannot wrap: 18446744073709551615 is still
      // taken, and one more is refused.
      if (size > (UINT64_MAX - d) / 10) {
        fail(Fault::malformed, "a literal of impossible length");
        return false;
      }
      size = size * 10 + d;
      ++p;
    }
    if (p == start || p >= line_.size() || line_[p] != '}') {
      fail(Fault::malformed, "a literal's length that is not a number");
      return false;
    }
    ++p;
    return true;
  }

  bool take(std::uint64_t size, ByteSink& to) {
    Watch watch(to);
    if (in_.bytes(size, watch) == Io::ok) return true;
    if (watch.refused)
      fail(Fault::sink, "the literal's bytes could not be kept");
    else
      fail(Fault::ended, "a literal of " + std::to_string(size) + " bytes broke off" + because());
    return false;
  }

  // Values up to `close` (")"), or to the response's end when it is 0.
  bool values(char close, std::vector<Value>& into, int depth) {
    for (;;) {
      while (!at_end() && line_[pos_] == ' ') ++pos_;
      // value loads a new line after a literal, so a list can run on over several lines; only the
      // end of the last one gets here.
      if (at_end()) {
        if (close == 0) return true;
        fail(Fault::malformed, "a list without its \")\"");
        return false;
      }
      if (line_[pos_] == ')') {
        if (close != ')') {
          fail(Fault::malformed, "a \")\" without its \"(\"");
          return false;
        }
        ++pos_;
        return true;
      }
      if (!value(into, depth)) return false;
    }
  }

  bool value(std::vector<Value>& into, int depth) {
    const char c = line_[pos_];
    Value v;
    if (c == '(') {
      // Bounds how deep values and value call each other, and so the stack that a server's
      // parentheses can use.
      if (depth >= limits_.depth) {
        fail(Fault::too_long, "lists nested more than " + std::to_string(limits_.depth) + " deep");
        return false;
      }
      ++pos_;
      v.kind = Value::Kind::list;
      if (!values(')', v.items, depth + 1)) return false;
    } else if (c == '"') {
      v.kind = Value::Kind::string;
      if (!quoted_string(v.text)) return false;
    } else if (c == '{') {
      if (!literal(into, v)) return false;
    } else {
      if (!atom(v.text)) return false;
      // Only the bare word is nil; "NIL" in quotes stays a string.
      if (upper(v.text) == "NIL") v = Value{Value::Kind::nil, {}, {}, 0};
    }
    // Added once complete, so while a literal is read `into` holds just the values before it,
    // which is what a route is shown.
    into.push_back(std::move(v));
    return true;
  }

  bool quoted_string(std::string& text) {
    ++pos_;
    while (pos_ < line_.size()) {
      char c = line_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        // A backslash may stand only before a quote or another backslash; before anything else, or
        // at the line's end, the string is malformed.
        if (at_end() || (line_[pos_] != '"' && line_[pos_] != '\\')) break;
        c = line_[pos_++];
      }
      text += c;
    }
    fail(Fault::malformed, "a quoted string without its end");
    return false;
  }

  // An atom; "[...]" inside it (a FETCH item's section) may hold spaces and
  // parentheses.
  bool atom(std::string& text) {
    const std::size_t start = pos_;
    bool in_section = false;
    for (; pos_ < line_.size(); ++pos_) {
      const char c = line_[pos_];
      if (is_control(c)) {
        fail(Fault::malformed, "a control character in an atom");
        return false;
      }
      // Only "]" ends the section, and the atom may go on behind it, as in BODY[]<0>.
      if (in_section) {
        if (c == ']') in_section = false;
      } else if (c == '[') {
        in_section = true;
      } else if (c == ' ' || c == '(' || c == ')' || c == '"') {
        break;
      }
    }
    if (in_section) {
      fail(Fault::malformed, "a \"[\" without its \"]\"");
      return false;
    }
    if (pos_ == start) {
      fail(Fault::malformed, "an empty atom");
      return false;
    }
    text = line_.substr(start, pos_ - start);
    return true;
  }

  bool literal(const std::vector<Value>& before, Value& v) {
    std::size_t p = pos_;
    std::uint64_t size = 0;
    if (!count(p, size)) return false;
    if (p != line_.size()) {
      fail(Fault::malformed, "a literal's length that does not end its line");
      return false;
    }
    // In "BODY[] {500}" the key is BODY[]. It is empty when no atom stands just before the
    // literal.
    const std::string key =
        !before.empty() && before.back().kind == Value::Kind::atom ? upper(before.back().text) : "";
    ByteSink* sink = route_ ? route_->sink_after(out_, before, key, size) : nullptr;
    if (sink) {
      // Streamed bytes are not charged to the response's limit, as they do not stay in the value;
      // bounding them is up to the route, which is given the size beforehand.
      if (!take(size, *sink)) return false;
      v.kind = Value::Kind::streamed;
      v.size = size;
    } else {
      // Charged before the room is made, so a length past the limit is refused before any memory
      // is set aside for it.
      if (!charge(size)) return false;
      v.kind = Value::Kind::string;
      v.text.reserve(static_cast<std::size_t>(size));
      Collect collect(v.text);
      if (!take(size, collect)) return false;
    }
    // The response goes on behind the literal's bytes, if only with the closing ")", so the next
    // line is always read here.
    return next_line();
  }

  Input& in_;
  Response& out_;
  const Limits& limits_;
  LiteralRoute* route_;
  std::string line_;
  std::size_t pos_ = 0;
  // Bytes of lines and of literals not streamed, never more than limits_.response; charge relies
  // on that.
  std::size_t used_ = 0;
  ReadResult result_;
};

}  // namespace

bool Value::is_atom(std::string_view upper_text) const {
  // `upper_text` must already be upper case, as only the value's own text is raised. A quoted
  // string does not match.
  return kind == Kind::atom && upper(text) == upper_text;
}

std::optional<std::uint64_t> Value::number() const {
  // The greatest 64-bit number has 20 digits. Longer text gives nothing, even with leading zeros,
  // and the loop catches 20 digits that are too many.
  if (kind != Kind::atom || text.empty() || text.size() > 20 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool Response::is_status() const {
  return kind != Kind::continuation && one_of(name, {"OK", "NO", "BAD", "BYE", "PREAUTH"});
}

ReadResult read_response(Input& in, Response& out, const Limits& limits, LiteralRoute* route) {
  // A parser serves one response, so its place, its count and its fault start afresh each time.
  return Parser(in, out, limits, route).run();
}

}  // namespace mail::imap
