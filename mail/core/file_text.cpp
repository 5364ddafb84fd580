/*
 * Settles the encoding of a user's file in steps: a byte order mark decides at once, else
 * strict_utf8() must accept every byte, and one bad sequence sends the whole text through
 * shift2utf().
 */
#include "mail/core/file_text.h"

#include "mail/core/library.h"

namespace mail {
namespace {

// Strict UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool strict_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t low;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 2, low = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3, low = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4, low = 0x10000;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    // The mask keeps the lead byte's payload bits. E3 81 82 has n = 3 and mask 0x0F, so v goes 3,
    // 0xC1, 0x3042.
    char32_t v = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      v = (v << 6) | (d & 0x3F);
    }
    if (v < low || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string user_file_text(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (strict_utf8(bytes)) return std::string(bytes);
  return lib::shift2utf(bytes);
}

}  // namespace mail
