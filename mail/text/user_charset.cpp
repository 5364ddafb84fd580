#include "mail/text/user_charset.h"

#include <cstdio>

#include "mail/text/cp932_forms.h"
#include "mail/text/japanese_text.h"
#include "mail/core/library.h"

namespace mail {
namespace {

unsigned char at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool sjis_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// The length of the UTF-8 sequence at i, or 0 when none starts there
// (overlong forms, surrogates and values past U+10FFFF are none).
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const unsigned char c = at(s, i);
  if (c < 0x80) return 1;
  std::size_t n;
  char32_t low;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, low = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, low = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, low = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  char32_t v = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char d = at(s, i + k);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  if (v < low || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return n;
}

char32_t utf8_value(std::string_view s) {
  if (s.empty()) return 0;
  const std::size_t n = utf8_length(s, 0);
  if (n == 0) return 0xFFFD;
  if (n == 1) return at(s, 0);
  char32_t v = at(s, 0) & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) v = (v << 6) | (at(s, k) & 0x3F);
  return v;
}

// The length of the code page 932 character at i, or 0 when the byte there
// starts none (a lone byte of the unused values, a lead without its trail).
std::size_t cp932_length(std::string_view s, std::size_t i) {
  const unsigned char c = at(s, i);
  if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) return 1;
  if (!sjis_lead(c) || i + 1 >= s.size() || !sjis_trail(at(s, i + 1))) return 0;
  return 2;
}

// Whether code page 932 text is characters through and through: well formed,
// and every pair assigned. The converter gives U+30FB for a pair it does not
// know, so any U+30FB beyond the text's own (0x8145) is such a pair.
bool cp932_characters(std::string_view sjis, const std::string& utf8) {
  std::size_t middle_dots = 0;
  for (std::size_t i = 0; i < sjis.size();) {
    const std::size_t n = cp932_length(sjis, i);
    if (n == 0) return false;
    if (n == 2 && at(sjis, i) == 0x81 && at(sjis, i + 1) == 0x45) ++middle_dots;
    i += n;
  }
  std::size_t converted = 0;
  for (std::size_t p = utf8.find("\xE3\x83\xBB"); p != std::string::npos;
       p = utf8.find("\xE3\x83\xBB", p + 3))
    ++converted;
  return converted == middle_dots;
}

}  // namespace

bool jis_x0208_only(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = cp932_length(s, i);
    if (n == 0) return false;
    if (n == 2) {
      // Rows 9 to 15 (0x8540..0x889E) hold only the NEC symbols; rows 85 on
      // (past 0xEAA4) the extensions and the user-defined area.
      const unsigned char c = at(s, i), d = at(s, i + 1);
      if ((c >= 0x85 && c <= 0x87) || (c == 0x88 && d < 0x9F) || c >= 0xEB ||
          (c == 0xEA && d > 0xA4))
        return false;
    }
    i += n;
  }
  return true;
}

bool jis_form(UserText text, std::string& sjis) {
  if (text.bytes.find('\0') != std::string_view::npos) return false;
  if (text.charset == UserCharset::cp932) {
    sjis.assign(text.bytes);
    return jis_x0208_only(sjis) && cp932_characters(sjis, lib::shift2utf(sjis));
  }
  if (!valid_utf8(text.bytes)) return false;
  const std::string mapped = to_cp932_forms(text.bytes);
  sjis = lib::utf2shift(mapped);
  // Only a text that comes back whole was converted character for character
  // (the converter best-fits, cleans spaces and uses "?" otherwise).
  return lib::shift2utf(sjis) == mapped && jis_x0208_only(sjis);
}

bool utf8_form(UserText text, std::string& utf8) {
  if (text.charset == UserCharset::utf8) {
    utf8.clear();
    bool whole = true;
    for (std::size_t i = 0; i < text.bytes.size();) {
      const std::size_t n = utf8_length(text.bytes, i);
      if (n == 0) {
        utf8 += "\xEF\xBF\xBD";  // U+FFFD for the byte
        whole = false;
        ++i;
      } else {
        utf8.append(text.bytes.substr(i, n));
        i += n;
      }
    }
    return whole;
  }
  utf8 = lib::shift2utf(text.bytes);
  return text.bytes.find('\0') == std::string_view::npos && cp932_characters(text.bytes, utf8);
}

char32_t first_outside_jis(UserText text) {
  std::string sjis;
  for (std::size_t i = 0; i < text.bytes.size();) {
    const std::size_t n = text.charset == UserCharset::utf8 ? utf8_length(text.bytes, i)
                                                            : cp932_length(text.bytes, i);
    if (n == 0) return 0xFFFD;
    const UserText one{text.bytes.substr(i, n), text.charset};
    if (!jis_form(one, sjis)) {
      std::string utf8;
      const char32_t c = utf8_form(one, utf8) ? utf8_value(utf8) : 0;
      return c ? c : 0xFFFD;
    }
    i += n;
  }
  return 0;
}

std::string code_point_name(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

}  // namespace mail
