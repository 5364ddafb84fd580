// jis_decode.cpp -- ISO-2022-JP to Shift_JIS, by arithmetic and no tables.
#include "charset/jis_decode.h"

#include <cstdint>

namespace tegamix {
namespace {

constexpr byte ESC = 0x1B;

// One JIS X 0208 pair to Shift_JIS. Every byte value takes the same 8-bit
// arithmetic; the first byte's offset from 0x21 is a signed 8-bit value and
// is halved towards minus infinity.
inline void convert_pair(byte j1, byte j2, byte* out) noexcept {
  byte s2 = static_cast<byte>(j2 + ((j1 & 1) ? 0x1F : 0x7D));
  if (s2 >= 0x7F) s2 = static_cast<byte>(s2 + 1);
  const auto offset = static_cast<std::int8_t>(static_cast<byte>(j1 - 0x21));
  byte s1 = static_cast<byte>((offset >> 1) + 0x81);
  if (s1 > 0x9F) s1 = static_cast<byte>(s1 + 0x40);
  out[0] = s1;
  out[1] = s2;
}

// Whether the three bytes at p are ESC, b1, b2. Reads no further than the
// first byte that differs, so never past the terminating NUL.
inline bool at_escape(const byte* p, byte b1, byte b2) noexcept {
  return p[0] == ESC && p[1] == b1 && p[2] == b2;
}

}  // namespace

std::size_t jis_decode(const byte* in, std::size_t n, byte* out) noexcept {
  // The steps of one pass, in their order: each either consumes its sequence
  // at the current position or lets the next step look at the same place.
  struct Step {
    byte b1, b2;
    bool two_byte;
  };
  static constexpr Step steps[7] = {
      {'$', '@', true}, {'(', 'J', false}, {'$', 'B', true}, {'(', 'B', false},
      {'$', '@', true}, {'(', 'J', false}, {'$', 'B', true},
  };

  std::size_t i = 0;
  std::size_t o = 0;
  bool two_byte = false;
  while (i < n) {
    if (in[i] == ESC) {
      for (const Step& step : steps) {
        if (at_escape(in + i, step.b1, step.b2)) {
          i += 3;
          two_byte = step.two_byte;
        }
      }
      if (at_escape(in + i, '(', 'B')) {
        // A last ESC ( B copies the byte after it, whatever it is, unexamined.
        i += 3;
        two_byte = false;
        const byte copied = in[i];  // in[n] is the NUL when the text ends here
        i += 1;
        out[o] = copied;
        if (copied == 0) return o;
        ++o;
        continue;
      }
      if (i >= n) break;
    }
    if (two_byte && i + 1 < n) {
      convert_pair(in[i], in[i + 1], out + o);
      i += 2;
      if (out[o] == 0) {
        return o;
      }
      if (out[o + 1] == 0) {
        return o + 1;
      }
      o += 2;
    } else {
      out[o++] = in[i++];
    }
  }
  out[o] = 0;
  return o;
}

}  // namespace tegamix
