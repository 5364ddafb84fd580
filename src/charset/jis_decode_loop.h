// jis_decode_loop.h -- ISO-2022-JP to Shift_JIS, by arithmetic and no tables.
//
// The decoder is written once over a vector type and built once per build
// (common/builds.h): with 16-byte vectors, with 32-byte ones in a file built
// for AVX2, and with words alone where the target has no vector unit.
// Everything here has internal linkage, so that each build keeps its own
// code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charset/jis_decode.h"
#include "common/simd.h"
#include "common/words.h"

namespace tegamix {
namespace {

constexpr byte ESC = 0x1B;

// Room a pass needs when it starts: an escape's byte or pair and the
// one-by-one steps over the last 31 bytes of the text. The block loops check
// their own blocks.
constexpr std::size_t kPassRoom = 64;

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

// Fast paths over blocks of input bytes, which must all lie before the NUL.
// Each stores a whole block, counts the bytes that belong to the result, and
// leaves the rest for later stores to overwrite.

// Single-byte text: copied up to the first ESC, 32 bytes at a time.
template <class V>
inline unsigned copy_block(const byte* in, byte* out) noexcept {
  if constexpr (simd::native) {
    return simd::copy32_until<V>(in, out, [](V v) { return v == ESC; });
  } else {
    return words::copy32_until(
        in, out, [](std::uint64_t w) { return words::zero_byte_flags(w ^ words::repeated(ESC)); });
  }
}

// The pairs of one vector (first bytes at the even places) by the same
// arithmetic, in bytes. Both result bytes come out as a sum and a correction:
// - The first: the offset halved towards minus infinity, plus 0x81, is
//   (j1 + 1) / 2 + 0x70 while j1 - 0x21 is not negative as a signed byte;
//   from j1 = 0xA1 on, the signed offset is 0x100 less, which takes 0x80
//   off the sum. Then 0x40 more when the sum passes 0x9F.
// - The second: j2 plus 0x1F or 0x7D, then 1 more when the sum is 0x7F or
//   more; byte sums wrap by themselves.
// The even places take the half, the odd ones the byte itself, in one
// rounded average: (j2 + j2 + 1) / 2 is j2.
template <class V, bool seven_bit>
inline V convert_pairs(V v) noexcept {
  using namespace simd;
  using U16 = typename Lanes<V>::u16;
  using I16 = typename Lanes<V>::i16;
  const V odd_places = (V)(U16{} + 0xFF00);
  const V halved = average_up(v, v & odd_places);
  // 0xFFFF in the lanes whose first byte is odd.
  const U16 j1_odd = (U16)((I16)((U16)v << 15) >> 15);
  V sum = halved + (V)((0x7D70 - (j1_odd & 0x5E00)));
  if constexpr (!seven_bit) {
    const V high_j1 = (V)(v >= 0xA1) & ~odd_places;
    sum -= high_j1 & 0x80;
  }
  const V passes = (V)(sum >= (V)(U16{} + 0x7FA0));
  return sum + (passes & (V)(U16{} + 0x0140));
}

// Two-byte text: the pairs of a block of 32 or 64 bytes converted, counted
// up to the first pair that starts with ESC (a pass starts there; an ESC as
// a pair's second byte is data). Sets *zero when a counted result byte is
// zero, which ends the result: the count then stops at that byte. Blocks of
// 64 bytes take most stretches of two-byte text in one step, with no
// branch on where in it the stretch ends.
template <class V, unsigned kBytes>
inline unsigned convert_block(const byte* in, byte* out, bool* zero) noexcept {
  using namespace simd;
  static_assert(kBytes == 32 || kBytes == 64);
  constexpr unsigned kVectors = kBytes / sizeof(V);
  V v[kVectors];
  V any{};
  std::uint64_t escapes = 0;
#pragma GCC unroll 4
  for (unsigned k = 0; k < kVectors; ++k) {
    v[k] = load<V>(in + sizeof(V) * k);
    any |= v[k];
    escapes |= static_cast<std::uint64_t>(bitmask(v[k] == ESC)) << (sizeof(V) * k);
  }
  // Only the first byte of each pair can start a pass.
  escapes &= 0x5555555555555555u;
  const unsigned escape = escapes ? words::lowest_set_bit(escapes) : kBytes;
  // A result byte can be zero only where a byte of the pair is 0x80 or more
  // (first 0x9F or 0xA0, second 0x82, 0x83, 0xE0 or 0xE1), which text in
  // the two-byte set never has; such text needs no wrapping either.
  if (!bitmask(any)) {
#pragma GCC unroll 4
    for (unsigned k = 0; k < kVectors; ++k)
      store(out + sizeof(V) * k, convert_pairs<V, true>(v[k]));
    return escape;
  }
  std::uint64_t zeros = 0;
#pragma GCC unroll 4
  for (unsigned k = 0; k < kVectors; ++k) {
    const V r = convert_pairs<V, false>(v[k]);
    store(out + sizeof(V) * k, r);
    zeros |= static_cast<std::uint64_t>(bitmask(r == 0)) << (sizeof(V) * k);
  }
  if (!zeros) return escape;
  const auto first_zero = words::lowest_set_bit(zeros);
  *zero = first_zero < escape;
  return *zero ? first_zero : escape;
}

// The block paths' labels go unused in a build without vectors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-label"

// jis_decode_part (see jis_decode.h), with blocks of vectors of type V.
template <class V>
std::size_t decode_part(const byte* in, std::size_t n, byte* out, std::size_t room,
                        JisDecodeState& state) noexcept {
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

  std::size_t i = state.position;
  std::size_t o = 0;
  bool two_byte = state.two_byte;
  auto finish = [&](std::size_t length) {
    state.position = n;
    state.finished = true;
    return length;
  };
  // Whether the ESC at i is `b1 b2` standing alone, which takes one step.
  auto simple = [&](byte b1, byte b2) {
    return in[i + 1] == b1 && in[i + 2] == b2 && in[i + 3] != ESC;
  };
  for (;;) {
  next_pass:
    // Every pass starts here; stop while a whole pass still has room.
    if (room - o < kPassRoom) {
      state.position = i;
      state.two_byte = two_byte;
      return o;
    }
    // Text up to the next ESC that starts a pass: pairs in two-byte mode,
    // bytes unchanged in single-byte mode. The two sequences that mail is
    // made of, standing alone, switch between the two loops directly.
    if (two_byte) {
    pairs:
      if constexpr (simd::native && simd::pairs_as_lanes) {
        while (i + 64 <= n) {
          if (room - o < 64) goto next_pass;
          bool zero = false;
          const unsigned taken = convert_block<V, 64>(in + i, out + o, &zero);
          i += taken;
          o += taken;
          if (zero) return finish(o);
          if (taken < 64) {
            if (simple('(', 'B')) {
              i += 3;
              two_byte = false;
              goto bytes;
            }
            goto pairs_one_by_one;
          }
        }
        // The text's last 64 bytes.
        while (i + 32 <= n) {
          if (room - o < 32) goto next_pass;
          bool zero = false;
          const unsigned taken = convert_block<V, 32>(in + i, out + o, &zero);
          i += taken;
          o += taken;
          if (zero) return finish(o);
          if (taken < 32) break;
        }
      }
    pairs_one_by_one:
      while (i + 1 < n && in[i] != ESC) {
        if (room - o < 2) goto next_pass;
        convert_pair(in[i], in[i + 1], out + o);
        i += 2;
        if (out[o] == 0) return finish(o);
        if (out[o + 1] == 0) return finish(o + 1);
        o += 2;
      }
      if (i + 1 == n && in[i] != ESC) {  // an odd last byte is copied
        if (room - o < 1) goto next_pass;
        out[o++] = in[i++];
      }
    } else {
    bytes:
      while (i + 32 <= n) {
        if (room - o < 32) goto next_pass;
        const unsigned taken = copy_block<V>(in + i, out + o);
        i += taken;
        o += taken;
        if (taken < 32) {
          if (simple('$', 'B')) {
            i += 3;
            two_byte = true;
            goto pairs;
          }
          break;
        }
      }
      while (i < n && in[i] != ESC) {
        if (room - o < 1) goto next_pass;
        out[o++] = in[i++];
      }
    }
    if (i >= n) break;
    if (room - o < 2) goto next_pass;  // an escape step writes a byte or a pair

    // A pass that starts with ESC: the two sequences standing alone take one
    // step each; every other arrangement goes through all the steps in their
    // order.
    if (simple('$', 'B')) {
      i += 3;
      two_byte = true;
      continue;
    }
    if (simple('(', 'B')) {
      i += 3;
      two_byte = false;
      continue;
    }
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
      if (copied == 0) return finish(o);
      out[o++] = copied;
      if (i >= n) break;
      continue;
    }
    if (i >= n) break;
    if (in[i] == ESC) {
      // An ESC that no step took is data for the character step.
      if (two_byte && i + 1 < n) {
        convert_pair(in[i], in[i + 1], out + o);
        i += 2;
        if (out[o] == 0) return finish(o);
        if (out[o + 1] == 0) return finish(o + 1);
        o += 2;
      } else {
        out[o++] = in[i++];
      }
      if (i >= n) break;
    }
  }
  return finish(o);
}

#pragma GCC diagnostic pop

}  // namespace
}  // namespace tegamix
