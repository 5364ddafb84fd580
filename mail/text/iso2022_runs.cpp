#include "mail/text/iso2022_runs.h"

#include "mail/text/charset_convert.h"
#include "mail/text/japanese_text.h"

namespace mail {
namespace {

enum class Set { library, beyond, shift2 };

// A set beyond ISO-2022-JP's: its codes are read in the EUC form (each byte
// with its high bit set, after `prefix` for a set in the third place), which
// every platform's converter knows under these names. Windows has no code
// page for JIS X 0213 (50220 to 50222 hold JIS X 0208 and JIS X 0201 alone,
// which the library reads); its code page 0 is none.
struct Beyond {
  ConverterName converter;
  const char* prefix;
};
constexpr Beyond gb2312 = {{"EUC-CN", 936}, ""};
constexpr Beyond ksc5601 = {{"EUC-KR", 949}, ""};
constexpr Beyond jisx0212 = {{"EUC-JP", 20932}, "\x8F"};
constexpr Beyond jisx0213_1 = {{"EUC-JISX0213", 0}, ""};
constexpr Beyond jisx0213_2 = {{"EUC-JISX0213", 0}, "\x8F"};
constexpr Beyond latin1 = {{"ISO-8859-1", 28591}, ""};
constexpr Beyond greek = {{"ISO-8859-7", 28597}, ""};

struct Escape {
  std::string_view code;  // after ESC
  Set set;
  const Beyond* beyond = nullptr;
};

// ISO-2022-JP's own designations, then the others of ISO-2022-JP-2 and -3.
// ESC & @ only announces the 1990 revision of JIS X 0208 that follows.
constexpr Escape escapes[] = {
    {"(B", Set::library},
    {"(J", Set::library},
    {"(I", Set::library},
    {"$@", Set::library},
    {"$B", Set::library},
    {"$(B", Set::library},
    {"&@", Set::library},
    {"$A", Set::beyond, &gb2312},
    {"$(A", Set::beyond, &gb2312},
    {"$(C", Set::beyond, &ksc5601},
    {"$(D", Set::beyond, &jisx0212},
    {"$(O", Set::beyond, &jisx0213_1},
    {"$(Q", Set::beyond, &jisx0213_1},
    {"$(P", Set::beyond, &jisx0213_2},
    {".A", Set::shift2, &latin1},
    {".F", Set::shift2, &greek},
};

// The escape at s[i] (an ESC), or nullptr when it is none of the table's.
const Escape* escape_at(std::string_view s, std::size_t i) {
  for (const Escape& e : escapes)
    if (s.substr(i + 1, e.code.size()) == e.code) return &e;
  return nullptr;
}

// One code of a set beyond ISO-2022-JP as one character, through the
// converter in its EUC form; false unless exactly one character came back
// (a converter that lacks the set gives "?", U+FFFD, a C1 control, or two
// characters, as some give for a prefix they do not know).
bool one_character(std::string_view code, const Beyond& set, std::string& utf8) {
  std::string euc = set.prefix;
  for (char c : code) euc += static_cast<char>(static_cast<unsigned char>(c) | 0x80);
  std::string out;
  std::size_t invalid = 0;
  if (!platform::convert_charset(euc, set.converter, out, invalid) || invalid || out.size() < 2)
    return false;
  const unsigned char lead = static_cast<unsigned char>(out[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length != out.size() || out == "\xEF\xBF\xBD" ||
      (lead == 0xC2 && static_cast<unsigned char>(out[1]) < 0xA0))
    return false;
  utf8 += out;
  return true;
}

// The codes of a run as characters; line ends and blanks as they are.
bool run_characters(std::string_view codes, const Beyond& set, std::size_t width,
                    std::string& utf8) {
  for (std::size_t i = 0; i < codes.size();) {
    const unsigned char c = static_cast<unsigned char>(codes[i]);
    if (c < 0x21 || c > 0x7E) {
      utf8 += codes[i++];
      continue;
    }
    if (!one_character(codes.substr(i, width), set, utf8)) return false;
    i += width;
  }
  return true;
}

class Runs {
 public:
  explicit Runs(std::string_view bytes) : s_(bytes) {}

  Iso2022Text read() {
    for (std::size_t i = 0; i < s_.size();) {
      const Escape* e = s_[i] == '\x1B' ? escape_at(s_, i) : nullptr;
      if (e) {
        const std::string_view code = s_.substr(i, 1 + e->code.size());
        i += code.size();
        designate(*e, code);
        continue;
      }
      if (s_[i] == '\x1B' && i + 2 < s_.size() && s_[i + 1] == 'N' && g2_) {
        // One character from the G2 set: a run of its own.
        flush();
        convert(g2_escape_ + std::string(s_.substr(i, 3)), s_.substr(i + 2, 1), *g2_, false);
        i += 3;
        run_ = set_ == Set::library ? library_escape_ : beyond_escape_;
        continue;
      }
      run_ += s_[i++];
    }
    flush();
    return std::move(r_);
  }

 private:
  void designate(const Escape& e, std::string_view code) {
    if (e.set == Set::shift2) {
      g2_ = e.beyond;
      g2_escape_ = std::string(code);
      return;
    }
    if (e.set == Set::library) {
      if (set_ == Set::beyond) flush();
      set_ = Set::library;
      if (code == "\x1B&@") return;  // the library knows no revision
      library_escape_ = std::string(code);
      run_ += code;
      return;
    }
    flush();
    set_ = Set::beyond;
    beyond_ = e.beyond;
    beyond_escape_ = std::string(code);
    run_ = beyond_escape_;
  }

  void flush() {
    if (run_.empty()) return;
    if (set_ == Set::beyond) {
      if (run_ != beyond_escape_)
        convert(run_, std::string_view(run_).substr(beyond_escape_.size()), *beyond_, true);
    } else {
      JisProblems p;
      r_.utf8 += jis_to_utf8(run_, &p);
      r_.invalid += p.unmapped + p.not_characters;
      r_.line_ends += p.line_ends;
    }
    run_.clear();
  }

  // A run beyond ISO-2022-JP: its codes through the converter, or, where
  // the platform lacks the set, the run as it came.
  void convert(const std::string& run, std::string_view codes, const Beyond& set, bool pairs) {
    std::string utf8;
    if (run_characters(codes, set, pairs ? 2 : 1, utf8)) {
      r_.utf8 += utf8;
    } else {
      r_.utf8 += run;
      ++r_.unread;
    }
  }

  std::string_view s_;
  Iso2022Text r_;
  Set set_ = Set::library;
  std::string run_;
  std::string library_escape_;  // the last designation of the library's sets
  std::string beyond_escape_;
  const Beyond* beyond_ = nullptr;
  const Beyond* g2_ = nullptr;  // the G2 set, for single shifts
  std::string g2_escape_;
};

}  // namespace

Iso2022Text iso2022_runs_to_utf8(std::string_view bytes) { return Runs(bytes).read(); }

bool designates_beyond_jis(std::string_view bytes) {
  for (std::size_t i = bytes.find('\x1B'); i != std::string_view::npos;
       i = bytes.find('\x1B', i + 1)) {
    const Escape* e = escape_at(bytes, i);
    if (e && e->set != Set::library) return true;
  }
  return false;
}

}  // namespace mail
