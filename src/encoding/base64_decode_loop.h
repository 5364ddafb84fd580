// base64_decode_loop.h -- the lenient base64 decoder, built once per build
// (common/builds.h): with 16-byte vectors where the target has them, with
// 32-byte ones in a file built for AVX2, with its table path alone
// elsewhere. Everything here has internal linkage.
//
// Blocks of alphabet characters, alone or with one line end inside, become
// bytes a vector at a time; then runs of them four characters at a time;
// foreign characters between groups are stepped over, and the rest goes to
// an exact one-character step: a group cut by a foreign character, "=", and
// everything after the first "=".
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/bytes.h"
#include "common/simd.h"
#include "common/words.h"
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace tegamix {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding classes: 0..63 a symbol, kPad the pad character, kSkip the rest.
constexpr byte kPad = 64;
constexpr byte kSkip = 0xFF;
constexpr std::array<byte, 256> make_symbols() {
  std::array<byte, 256> t{};
  for (auto& v : t) v = kSkip;
  for (std::size_t i = 0; i < 64; ++i) t[static_cast<byte>(kAlphabet[i])] = static_cast<byte>(i);
  t['='] = kPad;
  return t;
}
constexpr std::array<byte, 256> kSymbols = make_symbols();

// For the fast path: each symbol's value already shifted to its place in the
// 24-bit group (position 0 highest), and a flag bit for every character
// that the fast path must leave to the exact step, "=" included.
constexpr std::uint32_t kNotClean = 0x80000000u;
constexpr std::array<std::uint32_t, 256> make_placed(unsigned position) {
  std::array<std::uint32_t, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) {
    const byte v = kSymbols[c];
    t[c] = v < 64 ? static_cast<std::uint32_t>(v) << (18 - 6 * position) : kNotClean;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> kPlaced0 = make_placed(0);
constexpr std::array<std::uint32_t, 256> kPlaced1 = make_placed(1);
constexpr std::array<std::uint32_t, 256> kPlaced2 = make_placed(2);
constexpr std::array<std::uint32_t, 256> kPlaced3 = make_placed(3);

inline std::uint32_t clean_group(const byte* p) noexcept {
  return kPlaced0[p[0]] | kPlaced1[p[1]] | kPlaced2[p[2]] | kPlaced3[p[3]];
}

inline byte* put_group(byte* o, std::uint32_t x) noexcept {
  o[0] = static_cast<byte>(x >> 16);
  o[1] = static_cast<byte>(x >> 8);
  o[2] = static_cast<byte>(x);
  return o + 3;
}

// Blocks of 16 or 32 characters at a time through the compiler's generic
// vectors where the target has a vector unit. The packing reads byte pairs
// as 16-bit lanes, so it is used on little-endian targets only; the table
// path serves the rest.
constexpr bool kVectorPath = simd::native && words::little_endian;

// The symbol values of a vector of characters, and a mask of those that are
// not alphabet characters ("=" among them).
template <class V>
struct Classified {
  V values;
  V foreign;
};

// By ranges, in any vector width: each class is a fixed distance from its
// characters.
template <class V>
inline Classified<V> classify_by_ranges(V c) noexcept {
  using S = decltype((c - c) < 1);
  const S upper = (c - 'A') < 26;
  const S lower = (c - 'a') < 26;
  const S digit = (c - '0') < 10;
  const S plus = c == '+';
  const S slash = c == '/';
  const S clean = upper | lower | digit | plus | slash;
  const S shift = (upper & -65) | (lower & -71) | (digit & 4) | (plus & 19) | (slash & 16);
  return {c + (V)shift, (V)~clean};
}

#if defined(__AVX2__)
using b8x32 = char __attribute__((vector_size(32)));
using h16x16 = short __attribute__((vector_size(32)));
using w32x8 = int __attribute__((vector_size(32)));

// By the high and low nibbles, through three in-lane table look-ups: a
// character is foreign when its nibbles' class bits meet, and its value is
// the character plus an offset chosen by the high nibble ("/" apart).
inline Classified<simd::u8x32> classify_by_nibbles(simd::u8x32 c) noexcept {
  using simd::u8x32;
  const b8x32 low_classes = {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                             0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                             0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A};
  const b8x32 high_classes = {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                              0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                              0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
  const b8x32 offsets = {0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0};
  const u8x32 high = (u8x32)((simd::u16x16)c >> 4) & 0x0F;
  const u8x32 low = c & 0x0F;
  const u8x32 classes = (u8x32)__builtin_ia32_pshufb256(low_classes, (b8x32)low) &
                        (u8x32)__builtin_ia32_pshufb256(high_classes, (b8x32)high);
  const u8x32 slash = (u8x32)(c == '/');
  const u8x32 offset = (u8x32)__builtin_ia32_pshufb256(offsets, (b8x32)(high + slash));
  return {c + offset, (u8x32)(classes != 0)};
}

// 32 symbol values to 24 bytes at o, exactly: pairs of symbols into 12
// bits, pairs of those into 24, each lane's three bytes in output order,
// then the lanes side by side.
inline void put_32(simd::u8x32 values, byte* o) noexcept {
  const h16x16 twelve = __builtin_ia32_pmaddubsw256((b8x32)values, (b8x32)(h16x16{} + 0x0140));
  const w32x8 group = __builtin_ia32_pmaddwd256(twelve, (h16x16)(w32x8{} + 0x00011000));
  const b8x32 order = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                       2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1};
  const b8x32 lanes = __builtin_ia32_pshufb256((b8x32)group, order);
  const w32x8 packed = __builtin_ia32_permvarsi256((w32x8)lanes, w32x8{0, 1, 2, 4, 5, 6, 3, 7});
  // Stored as 16 and 8 bytes straight from the register: a copy of 24 bytes
  // goes through the stack, and reloading the upper half of a 32-byte store
  // in general registers waits for the store (two loads on i686).
  const __m256i whole = (__m256i)packed;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(whole));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(whole, 1));
}
#endif

// 16 symbol values to 12 bytes at o, exactly, with the compiler's generic
// vectors alone.
inline void put_16(simd::u8x16 values, byte* o) noexcept {
  using simd::u16x8;
  using simd::u32x4;
  const u16x8 w = std::bit_cast<u16x8>(values);
  const u16x8 twelve = static_cast<u16x8>((w & 0xFF) << 6) | static_cast<u16x8>(w >> 8);
  const u32x4 x = std::bit_cast<u32x4>(twelve);
  const u32x4 group = ((x & 0xFFFF) << 12) | (x >> 16);
  const u32x4 ordered = ((group >> 16) & 0xFF) | (group & 0xFF00) | ((group & 0xFF) << 16);
  if constexpr (sizeof(void*) >= 8) {
    // Two halves of six bytes.
    std::uint64_t pair[2];
    std::memcpy(pair, &ordered, 16);
    const std::uint64_t low = (pair[0] & 0xFFFFFF) | (pair[0] >> 32) << 24;
    const std::uint64_t high = (pair[1] & 0xFFFFFF) | (pair[1] >> 32) << 24;
    std::memcpy(o, &low, 6);
    std::memcpy(o + 6, &high, 6);
  } else {
    std::uint32_t lanes[4];
    std::memcpy(lanes, &ordered, 16);
    std::memcpy(o, &lanes[0], 3);
    std::memcpy(o + 3, &lanes[1], 3);
    std::memcpy(o + 6, &lanes[2], 3);
    std::memcpy(o + 9, &lanes[3], 3);
  }
}

template <class V>
inline Classified<V> classify(V c) noexcept {
#if defined(__AVX2__)
  if constexpr (sizeof(V) == 32) return classify_by_nibbles(c);
#endif
  return classify_by_ranges(c);
}

template <class V>
inline void put_block(V values, byte* o) noexcept {
#if defined(__AVX2__)
  if constexpr (sizeof(V) == 32) {
    put_32(values, o);
    return;
  }
#endif
  if constexpr (sizeof(V) == 32) {
    simd::u8x16 halves[2];
    std::memcpy(halves, &values, 32);
    put_16(halves[0], o);
    put_16(halves[1], o + 12);
  } else {
    put_16(values, o);
  }
}

// The longest run of foreign characters the block path joins across (CR LF,
// LF, or a space before a line end): more goes to the group steps.
constexpr unsigned kJoinedRun = 3;

// Whole blocks of sizeof(V) characters, at the start of a group and before
// the first "=": a block of alphabet characters alone becomes 3/4 of its
// length in bytes; a block with one short run of foreign characters (a
// line end, where lines are longer than a block) is joined with the
// characters after the run, read again from behind it, and decoded the same
// way when that gives a whole block of alphabet characters. Anything else
// is left to the group steps at the block's start. Writes exactly the bytes
// decoded; returns with p and o past what was taken.
template <class V>
inline void decode_blocks(const byte*& p, const byte* end, byte*& o) noexcept {
  constexpr unsigned kSize = sizeof(V);
  constexpr unsigned kAll = kSize == 32 ? 0xFFFFFFFFu : 0xFFFFu;
  V places;
  for (unsigned k = 0; k < kSize; ++k) places[k] = static_cast<byte>(k);
  while (static_cast<std::size_t>(end - p) >= kSize + kJoinedRun) {
    const V c = simd::load<V>(p);
    const Classified<V> first = classify(c);
    const unsigned foreign = simd::bitmask(first.foreign);
    if (foreign == 0) {
      put_block(first.values, o);
      p += kSize;
      o += kSize / 4 * 3;
      continue;
    }
    // The first run of foreign characters: where it starts and how long it is.
    const unsigned at = static_cast<unsigned>(__builtin_ctz(foreign));
    const unsigned rest = ~(foreign >> at) & (kAll >> at);
    const unsigned run = rest == 0 ? kSize - at : static_cast<unsigned>(__builtin_ctz(rest));
    if (run > kJoinedRun) return;
    const unsigned pads = simd::bitmask(c == '=');
    if ((pads >> at) & ((1u << run) - 1)) return;
    const V after = simd::load<V>(p + run);
    const V joined = places < static_cast<byte>(at) ? c : after;  // the run taken out
    const Classified<V> second = classify(joined);
    if (simd::bitmask(second.foreign) != 0) return;
    put_block(second.values, o);
    p += kSize + run;
    o += kSize / 4 * 3;
  }
}

// The longest line the line path takes, and how far it looks for the first
// line's end.
constexpr std::size_t kLongestLine = 128;

// Whether the sizeof(V) characters at p are all alphabet characters; their
// values go to *values.
template <class V>
inline bool clean_block(const byte* p, V* values) noexcept {
  const Classified<V> k = classify(simd::load<V>(p));
  *values = k.values;
  return simd::bitmask(k.foreign) == 0;
}

// Lines of one length and one line end (LF or CR LF), from p on, at the
// start of a group and before the first "=": the first line's length is
// taken as the rule when it is a whole number of groups and at least a
// vector; then each line that keeps the rule becomes bytes a vector at a
// time, its last vector overlapping the one before (the same bytes written
// twice). The first line that breaks the rule is left, unwritten, to the
// other paths.
// Every load of a line lies at known places, so no block waits on the one
// before it.
// The rule of the first line at p, when it makes one: its length and the
// length of its end.
template <class V>
inline bool first_line(const byte* p, const byte* end, std::size_t& length,
                       std::size_t& ending) noexcept {
  constexpr std::size_t kSize = sizeof(V);
  const std::size_t left = static_cast<std::size_t>(end - p);
  length = 0;
  while (length + kSize <= left && length < kLongestLine) {
    const unsigned foreign = simd::bitmask(classify(simd::load<V>(p + length)).foreign);
    if (foreign != 0) {
      length += static_cast<unsigned>(__builtin_ctz(foreign));
      break;
    }
    length += kSize;
  }
  if (length < kSize || length % 4 != 0 || length > kLongestLine || length + 2 > left) return false;
  if (p[length] == '\n') {
    ending = 1;
  } else if (p[length] == '\r' && p[length + 1] == '\n') {
    ending = 2;
  } else {
    return false;
  }
  return true;
}

template <class V>
inline void decode_lines(const byte*& p, const byte* end, byte*& o) noexcept {
  constexpr std::size_t kSize = sizeof(V);
  std::size_t length, ending;
  if (!first_line<V>(p, end, length, ending)) return;
  const byte first_end = p[length];
  const std::size_t last = length - kSize;  // the last vector's place
  while (static_cast<std::size_t>(end - p) >= length + ending) {
    if (p[length] != first_end || p[length + ending - 1] != '\n') return;
    // All of the line is tested before any of it is written.
    V values[kLongestLine / kSize];
    bool clean = true;
    for (std::size_t at = 0, k = 0; at < last; at += kSize, ++k)
      clean &= clean_block(p + at, &values[k]);
    V tail;
    clean &= clean_block(p + last, &tail);
    if (!clean) return;
    for (std::size_t at = 0, k = 0; at < last; at += kSize, ++k)
      put_block(values[k], o + at / 4 * 3);
    put_block(tail, o + last / 4 * 3);
    p += length + ending;
    o += length / 4 * 3;
  }
}

// b64decode (see base64.h), with blocks of V where the target has vectors
// and lines taken by `kLines` (a build with wider vectors has its own).
template <class V, auto kLines = decode_lines<V>>
std::size_t decode(const byte* in, std::size_t n, byte* out) noexcept {
  const byte* p = in;
  const byte* const end = in + n;
  byte* o = out;
  std::uint32_t acc = 0;  // the symbols of the current group
  unsigned held = 0;      // how many, 0 to 3
  unsigned pads = 0;      // "=" seen so far in this call, never reset

  for (;;) {
    // Until the first "=", whole groups of clean characters go at once, and
    // foreign characters between groups (line ends) are stepped over.
    if (held == 0 && pads == 0) {
      for (;;) {
        if constexpr (kVectorPath) {
          kLines(p, end, o);
          decode_blocks<V>(p, end, o);
        }
        while (end - p >= 4) {
          const std::uint32_t a = clean_group(p);
          if (a & kNotClean) break;
          o = put_group(o, a);
          p += 4;
        }
        const byte* q = p;
        while (q < end && kSymbols[*q] == kSkip) ++q;
        if (q == p) break;  // a pad, a group cut by a foreign character, or the end
        p = q;
      }
    }
    if (p == end) break;

    // One character by the exact rule.
    std::uint32_t v = kSymbols[*p++];
    if (v == kSkip) continue;
    if (v == kPad) {
      ++pads;
      v = 0;
    }
    acc = acc << 6 | v;
    if (++held < 4) continue;
    // A full group gives as many bytes as the call's pads so far allow.
    const unsigned give = pads >= 3 ? 0 : 3 - pads;
    if (give > 0) *o++ = static_cast<byte>(acc >> 16);
    if (give > 1) *o++ = static_cast<byte>(acc >> 8);
    if (give > 2) *o++ = static_cast<byte>(acc);
    acc = 0;
    held = 0;
  }

  // A trailing incomplete group is emitted whatever the pads.
  if (held == 2) {
    *o++ = static_cast<byte>(acc >> 4);
  } else if (held == 3) {
    *o++ = static_cast<byte>(acc >> 10);
    *o++ = static_cast<byte>(acc >> 2);
  }
  *o = 0;
  return static_cast<std::size_t>(o - out);
}

}  // namespace
}  // namespace tegamix
