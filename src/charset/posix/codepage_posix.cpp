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
constexpr bool little_endian = std::endian::native == std::endian::little;

inline std::uint64_t load64(const byte* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store64(byte* p, std::uint64_t v) noexcept { std::memcpy(p, &v, 8); }

// The first byte in memory order of a word whose high bits are `high` (not 0).
inline std::size_t first_high_byte(std::uint64_t high) noexcept {
  return static_cast<std::size_t>(little_endian ? std::countr_zero(high) : std::countl_zero(high)) / 8;
}

// Writes the first k (< 8) bytes in memory order of the word w to o.
inline void store_first(byte* o, std::uint64_t w, std::size_t k) noexcept {
  if constexpr (little_endian) {
    if (k & 4) {
      const auto part = static_cast<std::uint32_t>(w);
      std::memcpy(o, &part, 4);
      o += 4;
      w >>= 32;
    }
    if (k & 2) {
      const auto part = static_cast<std::uint16_t>(w);
      std::memcpy(o, &part, 2);
      o += 2;
      w >>= 16;
    }
    if (k & 1) *o = static_cast<byte>(w);
  } else {
    byte bytes[8];
    std::memcpy(bytes, &w, 8);
    for (std::size_t j = 0; j < k; ++j) o[j] = bytes[j];
  }
}

inline bool continuation(byte b) noexcept { return (b & 0xC0) == 0x80; }

// The UTF-8 form of a unit of the code page (never 0, never a surrogate).
// A three-byte form is written as four bytes; the fourth is overwritten by
// what follows or by the NUL, since every byte still to be read gives at
// least one byte of output.
inline byte* put_utf8(byte* o, std::uint32_t u) noexcept {
  if (u >= 0x800) [[likely]] {
    std::uint32_t word = 0xE0 | u >> 12 | (0x80 | (u >> 6 & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
    if constexpr (!little_endian) word = __builtin_bswap32(word);
    std::memcpy(o, &word, 4);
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
    // ASCII eight bytes at a time. The store may run ahead of the run: the
    // bytes it wrongly copies are overwritten by their own conversion, which
    // is never shorter.
    while (i + 8 <= n) {
      const std::uint64_t w = load64(in + i);
      store64(o, w);
      const std::uint64_t high = w & high_bits;
      if (high != 0) {
        const std::size_t k = first_high_byte(high);
        i += k;
        o += k;
        goto other;
      }
      i += 8;
      o += 8;
    }
    while (i < n && in[i] < 0x80) *o++ = in[i++];
    if (i == n) break;
  other:
    // A run of characters from 0x80; in[n] is the NUL, so a lead byte at the
    // end reads it as its trail and gives the unit of an invalid pair.
    do {
      const byte c = in[i];
      const std::uint8_t kind = cp932::lead_kind[c];
      if (kind == 0) {
        o = put_utf8(o, cp932::high_single_unit[c - 0x80]);
        i += 1;
      } else {
        o = put_utf8(o, cp932::pair_unit(kind, c, in[i + 1]));
        i += 2;
      }
    } while (i < n && in[i] >= 0x80);
  }
  *o = 0;
  return static_cast<std::size_t>(o - out);
}

std::size_t utf8_to_ansi(const byte* in, std::size_t n, byte* out) noexcept {
  byte* o = out;
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time. Whatever follows a run may convert to as
    // little as a third of its length, so a store may run ahead of the run
    // only where the rest of the text will overwrite it for sure.
    while (i + 8 <= n) {
      const std::uint64_t w = load64(in + i);
      const std::uint64_t high = w & high_bits;
      if (high != 0) {
        const std::size_t k = first_high_byte(high);
        if (n - i >= 32)
          store64(o, w);
        else
          store_first(o, w, k);
        i += k;
        o += k;
        goto other;
      }
      store64(o, w);
      i += 8;
      o += 8;
    }
    while (i < n && in[i] < 0x80) *o++ = in[i++];
    if (i == n) break;
  other:
    do {
      // Well-formed three-byte sequences first, two at a time while they
      // last (in[i + 7] is at most the NUL).
      while (i + 7 <= n) {
        std::uint64_t w = load64(in + i);
        if constexpr (!little_endian) w = __builtin_bswap64(w);
        if ((w & 0xC0C0F0C0C0F0u) != 0x8080E08080E0u) break;
        const auto first = static_cast<std::uint32_t>(w);
        const auto second = static_cast<std::uint32_t>(w >> 24);
        const std::uint32_t u1 = (first & 0x0Fu) << 12 | (first >> 2 & 0x0FC0u) | (first >> 16 & 0x3Fu);
        const std::uint32_t u2 = (second & 0x0Fu) << 12 | (second >> 2 & 0x0FC0u) | (second >> 16 & 0x3Fu);
        if (!((u1 >= 0x800) & (u1 - 0xD800 >= 0x800) & (u2 >= 0x800) & (u2 - 0xD800 >= 0x800))) break;
        o = put_ansi(o, cp932::encode_unit(u1));
        o = put_ansi(o, cp932::encode_unit(u2));
        i += 6;
      }
      if (i + 3 <= n) {
        std::uint32_t w;
        std::memcpy(&w, in + i, 4);
        if constexpr (!little_endian) w = __builtin_bswap32(w);
        if ((w & 0xC0C0F0u) == 0x8080E0u) {
          const std::uint32_t u = (w & 0x0Fu) << 12 | (w >> 2 & 0x0FC0u) | (w >> 16 & 0x3Fu);
          if (u >= 0x800 && u - 0xD800 >= 0x800) [[likely]] {
            o = put_ansi(o, cp932::encode_unit(u));
            i += 3;
            continue;
          }
        }
      }
      const byte c = in[i];
      if (c >= 0xC2 && c <= 0xDF && continuation(in[i + 1])) {
        o = put_ansi(o, cp932::encode_unit((c & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu)));
        i += 2;
        continue;
      }
      i += convert_sequence(in + i, n - i, o);
    } while (i < n && in[i] >= 0x80);
  }
  *o = 0;
  return static_cast<std::size_t>(o - out);
}

}  // namespace tegamix::codepage
