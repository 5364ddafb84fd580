// simd.h -- 16-byte vectors through the compiler's generic vector extension.
//
// The compiler turns these into SSE2 (or NEON) where the target has it and
// into plain scalar code elsewhere, so the core needs no intrinsics; the one
// operation the extension lacks, a byte mask's bits, is made here once.
// Lane tricks that read byte pairs as 16-bit lanes need a little-endian
// target; the callers test `pairs_as_lanes` and keep a scalar path for the
// rest.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/bytes.h"

namespace tegamix::simd {

using u8x16 = std::uint8_t __attribute__((vector_size(16)));
using i8x16 = std::int8_t __attribute__((vector_size(16)));
using u16x8 = std::uint16_t __attribute__((vector_size(16)));
using i16x8 = std::int16_t __attribute__((vector_size(16)));

inline constexpr bool pairs_as_lanes = std::endian::native == std::endian::little;

template <class V>
inline V load(const byte* p) noexcept {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
inline void store(byte* p, V v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

// One bit per byte of a comparison mask, first byte lowest.
template <class V>
inline unsigned bitmask(V mask) noexcept {
#if defined(__SSE2__)
  return static_cast<unsigned>(
      __builtin_ia32_pmovmskb128((__attribute__((vector_size(16))) char)mask));
#else
  std::uint8_t bytes[16];
  std::memcpy(bytes, &mask, sizeof bytes);
  unsigned bits = 0;
  for (unsigned k = 0; k < 16; ++k) bits |= static_cast<unsigned>(bytes[k] >> 7) << k;
  return bits;
#endif
}

// (a + b + 1) / 2 in each byte, without overflow.
inline u8x16 average_up(u8x16 a, u8x16 b) noexcept {
#if defined(__SSE2__)
  return (u8x16)__builtin_ia32_pavgb128((__attribute__((vector_size(16))) char)a,
                                        (__attribute__((vector_size(16))) char)b);
#else
  return (a | b) - ((a ^ b) >> 1);
#endif
}

// Index of the lowest set bit, `none` when there is none.
inline unsigned first_set_bit(unsigned bits, unsigned none) noexcept {
  return bits ? static_cast<unsigned>(std::countr_zero(bits)) : none;
}

// Index of the first byte of a comparison mask that is set, 16 when none.
template <class V>
inline unsigned first_set_byte(V mask) noexcept {
  return static_cast<unsigned>(std::countr_zero(bitmask(mask) | 0x10000u));
}

// Copies 32 bytes and returns how many come before the first byte for which
// `stops` (applied to 16 bytes at a time, giving a comparison mask) holds,
// 32 when none does. The bytes after that one are copied too; a caller's
// later stores overwrite them.
template <class Stops>
inline unsigned copy32_until(const byte* in, byte* out, Stops stops) noexcept {
  const auto lo = load<u8x16>(in);
  const auto hi = load<u8x16>(in + 16);
  store(out, lo);
  store(out + 16, hi);
  return first_set_bit(bitmask(stops(lo)) | bitmask(stops(hi)) << 16, 32);
}

}  // namespace tegamix::simd
