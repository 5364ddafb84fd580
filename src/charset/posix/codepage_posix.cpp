// codepage_posix.cpp -- UTF-8 and code page 932, converted directly.
//
// The Windows build goes through UTF-16 with MultiByteToWideChar and
// WideCharToMultiByte; this converter gives the same bytes without the
// detour. The mappings come from generated tables (cp932_tables.h); the way
// malformed input is read is the platform's, replicated here:
//
// Code page 932 to UTF-16: a lead byte always takes the next byte with it,
// whatever it is; a pair without a mapping, and a lead byte alone before the
// end of the text, give U+30FB.
//
// UTF-8 to UTF-16, each U+FFFD becoming the default byte "?" in the end:
//  - a byte that starts no sequence (80-C1, F5-FF) is one U+FFFD;
//  - a lead byte whose sequence would run past the end of the text is one
//    U+FFFD that takes the rest of the text with it;
//  - a lead byte followed by a non-continuation byte is one U+FFFD;
//  - a three- or four-byte lead whose first continuation is out of its range
//    (E0 below A0, ED above 9F, F0 below 90, F4 above 8F) is one U+FFFD
//    with that continuation;
//  - a later missing continuation ends one U+FFFD for the bytes read so far;
//  - a code point above U+FFFF becomes a surrogate pair, and each surrogate
//    becomes the default byte.
#include <bit>
#include <cstdint>
#include <cstring>

#include "charset/codepage.h"
#include "charset/posix/cp932_tables.h"

namespace tegamix::codepage {
namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080ull;

// Copies the run of ASCII bytes at the start of in[0, n) to out, eight at a
// time; returns its length. Nothing is written past the run.
inline std::size_t copy_ascii(const byte* in, std::size_t n, byte* out) noexcept {
  std::size_t i = 0;
  while (i + 16 <= n) {
    std::uint64_t a, b;
    std::memcpy(&a, in + i, 8);
    std::memcpy(&b, in + i + 8, 8);
    if (((a | b) & high_bits) != 0) break;
    std::memcpy(out + i, &a, 8);
    std::memcpy(out + i + 8, &b, 8);
    i += 16;
  }
  while (i + 8 <= n) {
    std::uint64_t a;
    std::memcpy(&a, in + i, 8);
    const std::uint64_t high = a & high_bits;
    if (high == 0) {
      std::memcpy(out + i, &a, 8);
      i += 8;
      continue;
    }
    const int ascii = std::endian::native == std::endian::little ? std::countr_zero(high) / 8
                                                                   : std::countl_zero(high) / 8;
    for (int k = 0; k < ascii; ++k) out[i + k] = in[i + k];
    return i + static_cast<std::size_t>(ascii);
  }
  while (i < n && in[i] < 0x80) {
    out[i] = in[i];
    ++i;
  }
  return i;
}

inline byte* put_utf8(byte* o, std::uint32_t u) noexcept {
  if (u >= 0x800) [[likely]] {
    o[0] = static_cast<byte>(0xE0 | u >> 12);
    o[1] = static_cast<byte>(0x80 | (u >> 6 & 0x3F));
    o[2] = static_cast<byte>(0x80 | (u & 0x3F));
    return o + 3;
  }
  if (u >= 0x80) {
    o[0] = static_cast<byte>(0xC0 | u >> 6);
    o[1] = static_cast<byte>(0x80 | (u & 0x3F));
    return o + 2;
  }
  o[0] = static_cast<byte>(u);
  return o + 1;
}

inline byte* put_ansi(byte* o, std::uint16_t v) noexcept {
  if (v > 0xFF) [[likely]] {
    o[0] = static_cast<byte>(v >> 8);
    o[1] = static_cast<byte>(v);
    return o + 2;
  }
  o[0] = static_cast<byte>(v);
  return o + 1;
}

inline bool continuation(byte b) noexcept { return (b & 0xC0) == 0x80; }

// Reads the sequence that starts with the byte s[0] (from 0x80) the way the
// platform does, in full generality; `left` bytes remain before the NUL, the
// first included. Writes its form to *o and returns the bytes it took.
std::size_t convert_sequence(const byte* s, std::size_t left, byte*& o) noexcept {
  const byte c = s[0];
  const std::size_t follow = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                             : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
  if (follow == 0) {
    *o++ = cp932::default_byte;
    return 1;
  }
  if (follow > left) {  // runs past the NUL, which goes with it
    *o++ = cp932::default_byte;
    return left;
  }
  // s[follow] exists: it is at most the NUL.
  const byte c2 = s[1];
  if (!continuation(c2)) {
    *o++ = cp932::default_byte;
    return 1;
  }
  if (follow == 1) {
    o = put_ansi(o, cp932::encode_unit((c & 0x1Fu) << 6 | (c2 & 0x3Fu)));
    return 2;
  }
  const bool in_range = c == 0xE0 ? c2 >= 0xA0 : c == 0xED ? c2 <= 0x9F
                        : c == 0xF0 ? c2 >= 0x90 : c == 0xF4 ? c2 <= 0x8F : true;
  if (!in_range) {
    *o++ = cp932::default_byte;
    return 2;
  }
  const byte c3 = s[2];
  if (!continuation(c3)) {
    *o++ = cp932::default_byte;
    return 2;
  }
  if (follow == 2) {
    o = put_ansi(o, cp932::encode_unit((c & 0x0Fu) << 12 | (c2 & 0x3Fu) << 6 | (c3 & 0x3Fu)));
    return 3;
  }
  const byte c4 = s[3];
  if (!continuation(c4)) {
    *o++ = cp932::default_byte;
    return 3;
  }
  const std::uint32_t above = ((c & 0x07u) << 18 | (c2 & 0x3Fu) << 12 | (c3 & 0x3Fu) << 6 |
                               (c4 & 0x3Fu)) - 0x10000;
  o = put_ansi(o, cp932::encode_unit(0xD800 + (above >> 10)));
  o = put_ansi(o, cp932::encode_unit(0xDC00 + (above & 0x3FF)));
  return 4;
}

}  // namespace

std::size_t ansi_to_utf8(const byte* in, std::size_t n, byte* out) noexcept {
  byte* o = out;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii = copy_ascii(in + i, n - i, o);
    i += ascii;
    o += ascii;
    // A run of characters from 0x80; in[n] is the NUL, so a lead byte at the
    // end reads it as its trail and gives the unit of an invalid pair.
    while (i < n && in[i] >= 0x80) {
      const byte c = in[i];
      const std::uint8_t kind = cp932::lead_kind[c];
      if (kind == 0) {
        o = put_utf8(o, cp932::high_single_unit[c - 0x80]);
        i += 1;
      } else {
        o = put_utf8(o, cp932::pair_unit(kind, c, in[i + 1]));
        i += 2;
      }
    }
  }
  *o = 0;
  return static_cast<std::size_t>(o - out);
}

std::size_t utf8_to_ansi(const byte* in, std::size_t n, byte* out) noexcept {
  byte* o = out;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii = copy_ascii(in + i, n - i, o);
    i += ascii;
    o += ascii;
    while (i < n && in[i] >= 0x80) {
      const byte c = in[i];
      // Well-formed two- and three-byte sequences first; in[i + 2] is at
      // most the NUL when i + 2 <= n.
      if (c >= 0xE0 && c <= 0xEF && i + 2 <= n) {
        const byte c2 = in[i + 1];
        const byte c3 = in[i + 2];
        const std::uint32_t u = (c & 0x0Fu) << 12 | (c2 & 0x3Fu) << 6 | (c3 & 0x3Fu);
        if (continuation(c2) && continuation(c3) && u >= 0x800 && (u - 0xD800) >= 0x800) {
          o = put_ansi(o, cp932::encode_unit(u));
          i += 3;
          continue;
        }
      } else if (c >= 0xC2 && c <= 0xDF && continuation(in[i + 1])) {
        o = put_ansi(o, cp932::encode_unit((c & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu)));
        i += 2;
        continue;
      }
      i += convert_sequence(in + i, n - i, o);
    }
  }
  *o = 0;
  return static_cast<std::size_t>(o - out);
}

}  // namespace tegamix::codepage
