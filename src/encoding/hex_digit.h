// hex_digit.h -- the lenient hex digit rule of quoted-printable and Q words.
#pragma once

#include <array>

#include "common/bytes.h"

namespace tegamix {

// The value of one escape digit. The character is taken as a signed byte:
// from 'a' on it counts from 'a' = 10, from 'A' on from 'A' = 10, from '0' on
// from '0' = 0, and anything below '0' (0x80 and up included) is not a digit,
// so the position keeps its previous value. Nothing is rejected: 'G' is 16.
constexpr int hex_digit(byte c, int previous) noexcept {
  if (c >= 0x80 || c < 0x30) return previous;
  if (c >= 0x61) return c - 0x57;
  if (c >= 0x41) return c - 0x37;
  return c - 0x30;
}

// hex_digit for every byte, with -1 for "not a digit": a look-up and a
// select instead of a chain of unpredictable branches in hot loops.
inline constexpr std::array<signed char, 256> hex_digit_values = [] {
  std::array<signed char, 256> t{};
  for (unsigned c = 0; c < 256; ++c)
    t[c] = static_cast<signed char>(hex_digit(static_cast<byte>(c), -1));
  return t;
}();

// The two digit positions of an escape; both keep their values from one
// escape to the next for a whole call.
struct EscapeDigits {
  int high = 0;
  int low = 0;

  // Reads the two digits after an escape character at p, where p[0] and p[1]
  // lie before `end` or are its NUL; a digit position at or past the end
  // reads as "not a digit". Returns the escaped byte.
  byte read(const byte* p, const byte* end) noexcept {
    high = hex_digit(p < end ? p[0] : 0, high);
    low = hex_digit(p + 1 < end ? p[1] : 0, low);
    return static_cast<byte>(high * 16 + low);
  }

  // The same for two digit positions that both lie within the text.
  byte read_within(const byte* p) noexcept {
    const int h = hex_digit_values[p[0]];
    const int l = hex_digit_values[p[1]];
    high = h < 0 ? high : h;
    low = l < 0 ? low : l;
    return static_cast<byte>(high * 16 + low);
  }
};

}  // namespace tegamix
