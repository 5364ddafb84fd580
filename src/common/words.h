// words.h -- eight bytes at a time in a plain integer, and the byte order.
//
// Loads and stores go through memcpy, so any address serves. The flag words
// below hold 0x80 in each byte that a test picked out; first_flagged_byte
// finds the first of them in memory order on either byte order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/bytes.h"

namespace tegamix::words {
// Internal linkage, as in simd.h: a file built for another instruction set
// gets its own copies.
namespace {

inline constexpr bool little_endian = std::endian::native == std::endian::little;

inline constexpr std::uint64_t ones = 0x0101010101010101u;
inline constexpr std::uint64_t high_bits = 0x8080808080808080u;

// Eight copies of b.
constexpr std::uint64_t repeated(byte b) noexcept { return ones * b; }

inline std::uint64_t load64(const byte* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store64(byte* p, std::uint64_t v) noexcept { std::memcpy(p, &v, 8); }

// Four bytes with the first in the low bits, whatever the byte order.
inline std::uint32_t load32_first_low(const byte* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (!little_endian) v = __builtin_bswap32(v);
  return v;
}

// Flags the zero bytes of x. On a little-endian target the cheap test
// serves: its first flag is always a true zero byte (only flags above a true
// one can be false), and the first byte is the lowest. Elsewhere every flag
// is exact. Only the first flag is to be relied on.
constexpr std::uint64_t zero_byte_flags(std::uint64_t x) noexcept {
  if constexpr (little_endian) return (x - ones) & ~x & high_bits;
  const std::uint64_t lows = ~high_bits;
  return ~(((x & lows) + lows) | x | lows);
}

// The index of the lowest set bit of w, which is not 0, and the number of
// its set bits. A 32-bit target makes library calls of the 64-bit builtins
// (and of every bit count without the instruction for it), which also cost
// a vector kernel its registers around them: halves and shifts are cheaper.
inline unsigned lowest_set_bit(std::uint64_t w) noexcept {
  if constexpr (sizeof(void*) >= 8) {
    return static_cast<unsigned>(__builtin_ctzll(w));
  } else {
    const auto low = static_cast<std::uint32_t>(w);
    return low ? static_cast<unsigned>(__builtin_ctz(low))
               : 32 + static_cast<unsigned>(__builtin_ctz(static_cast<std::uint32_t>(w >> 32)));
  }
}

inline unsigned set_bits(std::uint64_t w) noexcept {
#if defined(__POPCNT__)
  if constexpr (sizeof(void*) >= 8) return static_cast<unsigned>(__builtin_popcountll(w));
  return static_cast<unsigned>(__builtin_popcount(static_cast<std::uint32_t>(w)) +
                               __builtin_popcount(static_cast<std::uint32_t>(w >> 32)));
#else
  const auto half = [](std::uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    return (((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
  };
  return half(static_cast<std::uint32_t>(w)) + half(static_cast<std::uint32_t>(w >> 32));
#endif
}

// Index of the first byte in memory order whose flag is set (flags not 0).
inline unsigned first_flagged_byte(std::uint64_t flags) noexcept {
  if constexpr (little_endian)
    return lowest_set_bit(flags) / 8;
  else
    return static_cast<unsigned>(std::countl_zero(flags)) / 8;
}

// Copies 32 bytes, a word at a time, and returns how many come before the
// first byte that `flags` (given a word, its flag word) flags, 32 when none.
// The bytes after that one are copied too.
template <class Flags>
inline unsigned copy32_until(const byte* in, byte* out, Flags flags) noexcept {
  for (unsigned k = 0; k < 32; k += 8) {
    const std::uint64_t w = load64(in + k);
    store64(out + k, w);
    const std::uint64_t found = flags(w);
    if (found != 0) return k + first_flagged_byte(found);
  }
  return 32;
}

// Writes the first k (< 8) bytes in memory order of the word w to o.
inline void store_first(byte* o, std::uint64_t w, std::size_t k) noexcept {
  byte bytes[8];
  std::memcpy(bytes, &w, 8);
  for (std::size_t j = 0; j < k; ++j) o[j] = bytes[j];
}

}  // namespace
}  // namespace tegamix::words
