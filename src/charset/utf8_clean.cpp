// utf8_clean.cpp -- the two cleaning passes of utf2shift, in place.
//
// Both passes go by bytes, not by characters, and only ever shorten the
// text, so each writes behind its reading position. memchr skips to the next
// candidate lead byte, and nothing moves until the first sequence is found.
#include "charset/utf8_clean.h"

#include <cstring>

namespace tegamix {
namespace {

// Rewrites text[0, n) with each `pattern` (pattern_length bytes) replaced by
// `replacement` (0 or 1 bytes); returns the new length and moves the NUL.
template <std::size_t pattern_length>
std::size_t replace_all(byte* text, std::size_t n, const byte (&pattern)[pattern_length],
                        const byte* replacement, std::size_t replacement_length) noexcept {
  const byte* const end = text + n;
  const byte* r = static_cast<const byte*>(std::memchr(text, pattern[0], n));
  if (r == nullptr) return n;
  byte* w = text + (r - text);
  while (r != end) {
    // r is at a byte equal to the pattern's first.
    if (static_cast<std::size_t>(end - r) >= pattern_length &&
        std::memcmp(r, pattern, pattern_length) == 0) {
      if (replacement_length != 0) *w++ = *replacement;
      r += pattern_length;
    } else {
      *w++ = *r++;  // starts no sequence; the byte after it is looked at anew
    }
    const void* found = std::memchr(r, pattern[0], static_cast<std::size_t>(end - r));
    const byte* next = found != nullptr ? static_cast<const byte*>(found) : end;
    if (w != r) std::memmove(w, r, static_cast<std::size_t>(next - r));
    w += next - r;
    r = next;
  }
  *w = 0;
  return static_cast<std::size_t>(w - text);
}

constexpr byte no_break_space[] = {0xC2, 0xA0};
constexpr byte zero_width_space[] = {0xE2, 0x80, 0x8B};
constexpr byte space = ' ';

}  // namespace

std::size_t utf8_clean(byte* text, std::size_t n) noexcept {
  // Shorter texts cannot hold the sequence a pass looks for.
  if (n >= sizeof no_break_space) n = replace_all(text, n, no_break_space, &space, 1);
  if (n >= sizeof zero_width_space) n = replace_all(text, n, zero_width_space, nullptr, 0);
  return n;
}

}  // namespace tegamix
