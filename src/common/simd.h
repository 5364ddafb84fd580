// simd.h -- byte vectors through the compiler's generic vector extension.
//
// The compiler turns these into SSE2 (or NEON) where the target has it and
// into plain scalar code elsewhere, so the core needs no intrinsics; the
// operations the extension lacks (a byte mask's bits, a rounded average) are
// made here once. The 32-byte vectors become AVX2 in a file built for it and
// pairs of 16-byte ones elsewhere.
//
// Everything here has internal linkage: a file built for AVX2 gets its own
// copies, which no other file's calls can end up in.
//
// Lane tricks that read byte pairs as 16-bit lanes need a little-endian
// target; the callers test `pairs_as_lanes` and keep a scalar path for the
// rest.
//
// Where the target has no vector unit (i686 without SSE2) the extension
// still compiles, one element at a time and slower than a byte loop; the
// callers test `native` and take their scalar paths there.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/bytes.h"
#include "common/words.h"

namespace tegamix::simd {
namespace {

using u8x16 = std::uint8_t __attribute__((vector_size(16)));
using i8x16 = std::int8_t __attribute__((vector_size(16)));
using u16x8 = std::uint16_t __attribute__((vector_size(16)));
using i16x8 = std::int16_t __attribute__((vector_size(16)));
using u32x4 = std::uint32_t __attribute__((vector_size(16)));
using u8x32 = std::uint8_t __attribute__((vector_size(32)));
using u16x16 = std::uint16_t __attribute__((vector_size(32)));
using i16x16 = std::int16_t __attribute__((vector_size(32)));

// The 16-bit lane views of a byte vector.
template <class V>
struct Lanes;
template <>
struct Lanes<u8x16> {
  using u16 = u16x8;
  using i16 = i16x8;
};
template <>
struct Lanes<u8x32> {
  using u16 = u16x16;
  using i16 = i16x16;
};

inline constexpr bool pairs_as_lanes = words::little_endian;

#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__aarch64__) || defined(__ALTIVEC__)
inline constexpr bool native = true;
#else
inline constexpr bool native = false;
#endif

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

// One bit per byte of a comparison mask of 16 or 32 bytes, first byte lowest.
template <class V>
inline unsigned bitmask(V mask) noexcept {
  static_assert(sizeof(V) == 16 || sizeof(V) == 32);
  if constexpr (sizeof(V) == 32) {
#if defined(__AVX2__)
    return static_cast<unsigned>(
        __builtin_ia32_pmovmskb256((__attribute__((vector_size(32))) char)mask));
#else
    u8x16 halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return bitmask(halves[0]) | bitmask(halves[1]) << 16;
#endif
  } else {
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
}

// (a + b + 1) / 2 in each byte of a 16- or 32-byte vector, without overflow.
template <class V>
inline V average_up(V a, V b) noexcept {
#if defined(__AVX2__)
  if constexpr (sizeof(V) == 32)
    return (V)__builtin_ia32_pavgb256((__attribute__((vector_size(32))) char)a,
                                      (__attribute__((vector_size(32))) char)b);
#endif
#if defined(__SSE2__)
  if constexpr (sizeof(V) == 16)
    return (V)__builtin_ia32_pavgb128((__attribute__((vector_size(16))) char)a,
                                      (__attribute__((vector_size(16))) char)b);
#endif
  return (a | b) - ((a ^ b) >> 1);
}

// Index of the lowest set bit, `none` when there is none.
inline unsigned first_set_bit(unsigned bits, unsigned none) noexcept {
  return bits ? static_cast<unsigned>(__builtin_ctz(bits)) : none;
}

// Index of the first byte of a comparison mask that is set, 16 when none.
template <class V>
inline unsigned first_set_byte(V mask) noexcept {
  return static_cast<unsigned>(__builtin_ctz(bitmask(mask) | 0x10000u));
}

// Copies 32 bytes and returns how many come before the first byte for which
// `stops` (applied to one vector of type V at a time, giving a comparison
// mask) holds, 32 when none does. The bytes after that one are copied too; a
// caller's later stores overwrite them.
template <class V, class Stops>
inline unsigned copy32_until(const byte* in, byte* out, Stops stops) noexcept {
  constexpr unsigned kVectors = 32 / sizeof(V);
  unsigned found = 0;
#pragma GCC unroll 2
  for (unsigned k = 0; k < kVectors; ++k) {
    const V v = load<V>(in + sizeof(V) * k);
    store(out + sizeof(V) * k, v);
    found |= bitmask(stops(v)) << (sizeof(V) * k);
  }
  return first_set_bit(found, 32);
}

}  // namespace
}  // namespace tegamix::simd
