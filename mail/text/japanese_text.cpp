#include "mail/text/japanese_text.h"

#include "mail/core/library.h"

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

std::string jis_run(std::string_view jis) {
  // Katakana runs go straight to their Shift_JIS bytes (0xA1 to 0xDF); the
  // rest of the text goes to the library's decoder as it stands.
  std::string sjis;
  std::size_t at = 0;
  while (at < jis.size()) {
    const std::size_t kana = jis.find("\x1B(I", at);
    sjis += lib::jis2shift(jis.substr(at, kana == std::string_view::npos ? kana : kana - at));
    if (kana == std::string_view::npos) break;
    std::size_t i = kana + 3;
    for (; i < jis.size() && jis[i] != '\x1B'; ++i) {
      const unsigned char c = static_cast<unsigned char>(jis[i]);
      if (c >= 0x21 && c <= 0x5F) {
        sjis += static_cast<char>(c + 0x80);
      } else {
        sjis += static_cast<char>(c);  // a line end or a blank
      }
    }
    at = i;
  }
  return lib::shift2utf(sjis);
}

// Two-byte codes in rows that JIS X 0208 leaves empty (0x75 on).
std::size_t unmapped_codes(std::string_view jis) {
  std::size_t n = 0;
  bool two = false;
  for (std::size_t i = 0; i < jis.size(); ++i) {
    if (jis[i] == '\x1B' && i + 2 < jis.size()) {
      if (jis[i + 1] == '$' && (jis[i + 2] == 'B' || jis[i + 2] == '@')) two = true;
      if (jis[i + 1] == '(') two = false;
      i += 2;
      continue;
    }
    if (jis[i] == '\r' || jis[i] == '\n') continue;
    if (two && i + 1 < jis.size()) {
      if (static_cast<unsigned char>(jis[i]) > 0x74) ++n;
      ++i;
    }
  }
  return n;
}

}  // namespace

std::string jis_to_utf8(std::string_view jis, std::size_t* unmapped) {
  if (unmapped) *unmapped += unmapped_codes(jis);
  return by_runs(jis, jis_run);
}

std::string sjis_to_utf8(std::string_view sjis) {
  return by_runs(sjis, [](std::string_view s) { return lib::shift2utf(s); });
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
