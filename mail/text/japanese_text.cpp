#include "mail/text/japanese_text.h"

#include "mail/core/library.h"
#include "mail/text/carrier_emoji.h"
#include "mail/text/charset_convert.h"

namespace mail {
namespace {

// Calls `convert` on each run between zero bytes, which the library's
// texts cannot hold, and keeps the zero bytes between the results.
template <typename F>
std::string by_runs(std::string_view text, F&& convert) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t z = text.find('\0', at);
    const std::string_view run = text.substr(at, z == std::string_view::npos ? z : z - at);
    if (!run.empty()) out += convert(run);
    if (z == std::string_view::npos) break;
    out += '\0';
    at = z + 1;
  }
  return out;
}

bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool sjis_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }
bool euc_byte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

bool valid_euc_jp(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) continue;
    auto at = [&](std::size_t k) {
      return k < s.size() ? static_cast<unsigned char>(s[k]) : static_cast<unsigned char>(0);
    };
    if (c == 0x8E) {  // half-width katakana
      if (at(i + 1) < 0xA1 || at(i + 1) > 0xDF) return false;
      i += 1;
    } else if (c == 0x8F) {  // JIS X 0212
      if (!euc_byte(at(i + 1)) || !euc_byte(at(i + 2))) return false;
      i += 2;
    } else if (euc_byte(c)) {
      if (!euc_byte(at(i + 1))) return false;
      i += 1;
    } else {
      return false;
    }
  }
  return true;
}

enum class JisMode { ascii, kana, x0208, x0212 };

// ISO-2022-JP read byte by byte. Two-byte codes become Shift_JIS by the
// standard arithmetic and go to the library's table in runs; what no
// Shift_JIS byte can stand for (a replacement, JIS X 0212) is put between
// the runs.
class JisReader {
 public:
  JisReader(std::string_view jis, JisProblems& p) : in_(jis), p_(p) {}

  std::string read() {
    sjis_.reserve(in_.size());
    out_.reserve(in_.size() + in_.size() / 2);
    for (std::size_t i = 0; i < in_.size();) i = mode_ == JisMode::x0208 ? pairs(i) : step(i);
    flush();
    flush_x0212();
    return std::move(out_);
  }

 private:
  std::size_t step(std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(in_[i]);
    if (c == 0x1B) {
      if (const std::size_t n = escape(i)) return i + n;
    }
    if (c == '\r' || c == '\n') {
      // Every line ends in ASCII: a line end in another mode returns to it.
      if (mode_ != JisMode::ascii) {
        ++p_.line_ends;
        set(JisMode::ascii);
      }
      sjis_ += static_cast<char>(c);
      return i + 1;
    }
    if (c == 0) {
      flush();
      out_ += '\0';
      return i + 1;
    }
    switch (mode_) {
      case JisMode::ascii:
        if (c >= 0x80) {
          replacement();
        } else {
          sjis_ += static_cast<char>(c);
        }
        return i + 1;
      case JisMode::kana:
        if (c >= 0x21 && c <= 0x5F) {
          sjis_ += static_cast<char>(c + 0x80);
        } else if (c < 0x21 || c == 0x7F) {
          sjis_ += static_cast<char>(c);  // a blank or a control: shown as itself
        } else {
          replacement();
        }
        return i + 1;
      default:
        break;
    }
    // Two-byte mode: a pair of 0x21 to 0x7E is a character, anything else
    // is none; a blank or a control stands for itself.
    if (c < 0x21 || c == 0x7F) {
      sjis_ += static_cast<char>(c);
      return i + 1;
    }
    const unsigned char d = i + 1 < in_.size() ? static_cast<unsigned char>(in_[i + 1]) : 0;
    if (c > 0x7E || d < 0x21 || d > 0x7E) {
      replacement();
      return i + 1;
    }
    if (mode_ == JisMode::x0212) {
      x0212_ += static_cast<char>(c);
      x0212_ += static_cast<char>(d);
      return i + 2;
    }
    pair(c, d);
    return i + 2;
  }

  // A run of two-byte codes of code page 932's rows, the bulk of Japanese
  // text, converted in one loop; anything else goes to step().
  std::size_t pairs(std::size_t i) {
    const std::size_t n = in_.size();
    while (i + 1 < n) {
      const unsigned char j1 = static_cast<unsigned char>(in_[i]),
                          j2 = static_cast<unsigned char>(in_[i + 1]);
      if (j1 < 0x21 || j1 > 0x7C || (j1 >= 0x75 && j1 <= 0x78) || j2 < 0x21 || j2 > 0x7E) break;
      unsigned s1 = ((j1 - 0x21u) >> 1) + 0x81u;
      if (s1 > 0x9F) s1 += 0x40;
      unsigned s2 = (j1 & 1) ? j2 + 0x1Fu : j2 + 0x7Eu;
      if ((j1 & 1) && s2 >= 0x7F) ++s2;
      sjis_ += static_cast<char>(s1);
      sjis_ += static_cast<char>(s2);
      i += 2;
    }
    return i < n ? step(i) : i;
  }

  // The length of a known escape sequence at i (which it applies), or 0.
  std::size_t escape(std::size_t i) {
    const std::string_view e = in_.substr(i + 1, 3);
    if (e.starts_with("(B") || e.starts_with("(J") || e.starts_with("(H")) {
      set(JisMode::ascii);
      return 3;
    }
    if (e.starts_with("(I")) {
      set(JisMode::kana);
      return 3;
    }
    if (e.starts_with("$B") || e.starts_with("$@")) {
      set(JisMode::x0208);
      return 3;
    }
    if (e.starts_with("$(D")) {
      set(JisMode::x0212);
      return 4;
    }
    if (e.starts_with("$(Q") || e.starts_with("$(O")) {  // JIS X 0213 plane 1: a superset
      set(JisMode::x0208);
      return 4;
    }
    return 0;
  }

  void set(JisMode m) {
    if (mode_ == JisMode::x0212 && m != JisMode::x0212) flush_x0212();
    mode_ = m;
  }

  void pair(unsigned char j1, unsigned char j2) {
    if (j1 >= 0x7D || (j1 >= 0x75 && j1 <= 0x78)) {
      // Rows that code page 932 leaves empty. au puts pictograms in 0x75 to
      // 0x78, shown at their Shift_JIS codes (private-use characters in
      // code page 932); in 0x79 to 0x7C it has the NEC-selected rows, which
      // au's pictograms share (the printer knows the sender).
      const unsigned au = au_sjis_code(j1, j2);
      if (!au || !carrier_emoji(Carrier::kddi, au)) {
        ++p_.unmapped;
        replacement(false);
        return;
      }
      sjis_ += static_cast<char>(au >> 8);
      sjis_ += static_cast<char>(au & 0xFF);
      return;
    }
    unsigned s1 = ((j1 - 0x21u) >> 1) + 0x81u;
    if (s1 > 0x9F) s1 += 0x40;
    unsigned s2 = (j1 & 1) ? j2 + 0x1Fu : j2 + 0x7Eu;
    if ((j1 & 1) && s2 >= 0x7F) ++s2;
    sjis_ += static_cast<char>(s1);
    sjis_ += static_cast<char>(s2);
  }

  void replacement(bool count = true) {
    flush();
    out_ += "\xEF\xBF\xBD";
    if (count) ++p_.not_characters;
  }

  void flush() {
    if (sjis_.empty()) return;
    out_ += lib::shift2utf(sjis_);
    sjis_.clear();
  }

  void flush_x0212() {
    if (x0212_.empty()) return;
    flush();
    // JIS X 0212 is not in the library's table; the converter has it.
    const Converted c = convert_to_utf8("\x1B$(D" + x0212_ + "\x1B(B", "iso-2022-jp-2");
    if (c.ok) {
      out_ += c.utf8;
      p_.unmapped += c.invalid;
    } else {
      for (std::size_t k = 0; k < x0212_.size(); k += 2) out_ += "\xEF\xBF\xBD";
      p_.unmapped += x0212_.size() / 2;
    }
    x0212_.clear();
  }

  std::string_view in_;
  JisProblems& p_;
  JisMode mode_ = JisMode::ascii;
  std::string out_, sjis_, x0212_;
};

}  // namespace

std::string jis_to_utf8(std::string_view jis, JisProblems* problems) {
  JisProblems p;
  return JisReader(jis, problems ? *problems : p).read();
}

std::string euc_jp_to_utf8(std::string_view euc, std::size_t* invalid) {
  std::string out, sjis;
  std::size_t dots = 0;  // 0xA1 0xA6 pairs (U+30FB itself) in `sjis`
  auto flush = [&] {
    if (sjis.empty()) return;
    std::string u = lib::shift2utf(sjis);
    std::size_t shown = 0;
    for (std::size_t at = u.find("\xE3\x83\xBB"); at != std::string::npos;
         at = u.find("\xE3\x83\xBB", at + 3))
      ++shown;
    if (shown != dots) {
      // A code that code page 932 leaves empty: found pair by pair, and
      // each of its bytes shown as a replacement.
      u.clear();
      for (std::size_t i = 0; i < sjis.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(sjis[i]);
        const std::size_t n = c < 0x80 || (c >= 0xA1 && c <= 0xDF) ? 1 : 2;
        const std::string one = lib::shift2utf(sjis.substr(i, n));
        if (n == 2 && one == "\xE3\x83\xBB" && sjis.compare(i, 2, "\x81\x45") != 0) {
          u += "\xEF\xBF\xBD\xEF\xBF\xBD";
          if (invalid) *invalid += 2;
        } else {
          u += one;
        }
        i += n - 1;
      }
    }
    out += u;
    sjis.clear();
    dots = 0;
  };
  auto bad = [&](std::size_t n) {
    flush();
    for (std::size_t k = 0; k < n; ++k) out += "\xEF\xBF\xBD";
    if (invalid) *invalid += n;
  };
  auto byte = [&](std::size_t k) {
    return k < euc.size() ? static_cast<unsigned char>(euc[k]) : static_cast<unsigned char>(0);
  };
  auto euc_byte = [](unsigned char b) { return b >= 0xA1 && b <= 0xFE; };
  for (std::size_t i = 0; i < euc.size(); ++i) {
    const unsigned char c = byte(i);
    if (c == 0) {
      flush();
      out += '\0';
    } else if (c < 0x80) {
      sjis += static_cast<char>(c);
    } else if (c == 0x8E && byte(i + 1) >= 0xA1 && byte(i + 1) <= 0xDF) {
      sjis += static_cast<char>(byte(++i));  // half-width katakana
    } else if (c == 0x8F && euc_byte(byte(i + 1)) && euc_byte(byte(i + 2))) {
      // JIS X 0212, and the IBM rows placed there: the platform's converter.
      flush();
      const Converted x = convert_to_utf8(euc.substr(i, 3), "euc-jp");
      // One character, or the converter did not read it as one.
      const unsigned char u0 = x.utf8.empty() ? 0 : static_cast<unsigned char>(x.utf8[0]);
      const std::size_t len = u0 >= 0xF0 ? 4 : u0 >= 0xE0 ? 3 : u0 >= 0xC2 ? 2 : 0;
      const bool one = len && x.utf8.size() == len && valid_utf8(x.utf8) &&
                       !(u0 == 0xC2 && static_cast<unsigned char>(x.utf8[1]) < 0xA0);
      if (x.ok && x.invalid == 0 && one && x.utf8 != "\xE3\x83\xBB") {
        out += x.utf8;
      } else {
        bad(3);
      }
      i += 2;
    } else if (euc_byte(c) && euc_byte(byte(i + 1))) {
      const unsigned j1 = c - 0x80u, j2 = byte(++i) - 0x80u;
      unsigned s1 = ((j1 - 0x21u) >> 1) + 0x81u;
      if (s1 > 0x9F) s1 += 0x40;
      if (j1 >= 0x75) s1 += 5;  // the user-defined rows: 0xF040 on
      unsigned s2 = (j1 & 1) ? j2 + 0x1Fu : j2 + 0x7Eu;
      if ((j1 & 1) && s2 >= 0x7F) ++s2;
      if (c == 0xA1 && j2 == 0x26) ++dots;
      sjis += static_cast<char>(s1);
      sjis += static_cast<char>(s2);
    } else {
      bad(1);
    }
  }
  flush();
  return out;
}

std::string sjis_to_utf8(std::string_view sjis) {
  return by_runs(sjis, [](std::string_view s) { return lib::shift2utf(s); });
}

bool valid_sjis(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
    if (!sjis_lead(c) || i + 1 >= s.size() || !sjis_trail(static_cast<unsigned char>(s[i + 1])))
      return false;
    ++i;
  }
  return true;
}

bool sjis_round_trips(std::string_view s) {
  // The library's decoder gives U+30FB for a pair it has no character for;
  // a clean text has it only where it has 0x81 0x45 itself.
  std::size_t dots = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
    if (c == 0x81 && i + 1 < s.size() && s[i + 1] == 0x45) ++dots;
    ++i;
  }
  const std::string u = sjis_to_utf8(s);
  std::size_t shown = 0;
  for (std::size_t at = u.find("\xE3\x83\xBB"); at != std::string::npos;
       at = u.find("\xE3\x83\xBB", at + 3))
    ++shown;
  return shown == dots;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t more;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + more >= s.size()) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return false;
    }
    i += more + 1;
  }
  return true;
}

JapaneseGuess guess_japanese(std::string_view bytes) {
  if (valid_utf8(bytes)) return JapaneseGuess::utf8;
  if (valid_euc_jp(bytes)) return JapaneseGuess::euc_jp;
  if (valid_sjis(bytes)) return JapaneseGuess::sjis;
  return JapaneseGuess::none;
}

const char* guess_name(JapaneseGuess g) {
  switch (g) {
    case JapaneseGuess::utf8:
      return "UTF-8";
    case JapaneseGuess::euc_jp:
      return "EUC-JP";
    case JapaneseGuess::sjis:
      return "Shift_JIS";
    default:
      return "";
  }
}

}  // namespace mail
