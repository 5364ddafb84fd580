// jis_encode_loop.h -- Shift_JIS to ISO-2022-JP with half-width katakana
// folded: the shift2jis core, built once per build (common/builds.h), with
// 16-byte vectors, with 32-byte ones in a file built for AVX2, or with words
// alone. Everything here has internal linkage.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "charset/jis_encode.h"
#include "charset/katakana_tables.h"
#include "charset/shift_jis_classes.h"
#include "common/simd.h"
#include "common/words.h"

namespace tegamix {
namespace {

constexpr byte ESC = 0x1B;

using shift_jis::classes;
using shift_jis::kCopy;
using shift_jis::kKana;
using shift_jis::kLead;
using shift_jis::to_jis;

// JIS codes of the single table, and of the voiced forms indexed by kana and
// mark (0 where the pair is not an entry).
constexpr auto single_jis = [] {
  std::array<std::uint16_t, 0x3F> t{};
  for (std::size_t i = 0; i < t.size(); ++i)
    t[i] = to_jis(static_cast<byte>(katakana::singles[i] >> 8),
                  static_cast<byte>(katakana::singles[i] & 0xFF));
  return t;
}();
constexpr auto voiced_jis = [] {
  std::array<std::array<std::uint16_t, 2>, 0x3F> t{};
  for (const auto& e : katakana::voiced_pairs)
    t[e.kana - 0xA1][e.mark - 0xDE] =
        to_jis(static_cast<byte>(e.shift >> 8), static_cast<byte>(e.shift & 0xFF));
  return t;
}();

// Fast paths over 32 input bytes, all before the NUL. Each stores a whole
// block and counts the bytes that belong to the result; later stores
// overwrite the rest, which the slack past the limit makes room for.

// Bytes below 0x80 are all copied unchanged, up to the first other byte.
template <class V>
inline unsigned copy_block(const byte* in, byte* out) noexcept {
  if constexpr (simd::native) {
    using S = decltype((V{} - V{}) < 1);
    return simd::copy32_until<V>(in, out, [](V v) { return (S)v < 0; });
  } else {
    return words::copy32_until(in, out, [](std::uint64_t w) { return w & words::high_bits; });
  }
}

// Eight or sixteen characters by the same arithmetic on 16-bit lanes (lead
// byte low); *stop gets a mask of the lanes that hold no lead byte or whose
// second JIS byte is zero.
template <class U16>
inline U16 convert_lanes(U16 lanes, U16* stop) noexcept {
  const U16 s1 = lanes & 0xFF;
  const U16 s2 = lanes >> 8;
  const auto lead = (U16)((s1 - 0x81) < 0x1F) | (U16)((s1 - 0xE0) < 0x10);
  const U16 t = (s1 - (0x71 + ((U16)(s1 > 0x9F) & 0x40))) & 0xFF;
  U16 j1 = (t * 2 + 1) & 0xFF;
  const U16 u = s2 + (U16)(s2 >= 0x7F);  // subtracts 1 where set
  const auto high = (U16)(u >= 0x9E);
  j1 = (j1 - high) & 0xFF;
  const U16 j2 = (u - (0x1F + (high & 0x5E))) & 0xFF;
  *stop = ~lead | (U16)(j2 == 0);
  return j1 | (U16)(j2 << 8);
}

// Sixteen two-byte characters, lead bytes at the even places, counted up to
// the first place that holds no lead byte or a character whose second JIS
// byte is zero (which ends the result: the scalar step handles it).
template <class V>
inline unsigned convert_block(const byte* in, byte* out) noexcept {
  using namespace simd;
  using U16 = typename Lanes<V>::u16;
  unsigned stops = 0;
  for (unsigned k = 0; k < 32; k += sizeof(V)) {
    U16 stop;
    store(out + k, convert_lanes(load<U16>(in + k), &stop));
    stops |= bitmask(stop) << k;
  }
  return first_set_bit(stops, 32) & ~1u;
}

// The window of the alternating runs: a bit for each of its bytes, 64 where
// words are 64 bits (most runs of prose, an ASCII run and a two-byte one,
// fit in it together), 32 on 32-bit hosts.
using WindowBits = std::conditional_t<sizeof(void*) >= 8, std::uint64_t, std::uint32_t>;
constexpr unsigned kWindow = 8 * sizeof(WindowBits);

// The index of the lowest set bit, or kWindow when none is.
inline std::size_t lowest_in_window(WindowBits bits) noexcept {
  return bits ? words::lowest_set_bit(bits) : kWindow;
}

// Masks of the window's bytes at `in`: bit i is set where byte i is not
// ASCII, and where a two-byte character that gives no zero could start at i
// (a lead byte before any byte but 0x1F; the last bit never, its second byte
// being past the window).
template <class V>
inline void window_bits(const byte* in, WindowBits* non_ascii, WindowBits* pairs) noexcept {
  using S = decltype((V{} - V{}) < 1);
  WindowBits high = 0, lead = 0, zero = 0;
#pragma GCC unroll 4
  for (unsigned k = 0; k < kWindow; k += sizeof(V)) {
    const V v = simd::load<V>(in + k);
    high |= static_cast<WindowBits>(simd::bitmask((S)v < 0)) << k;
    lead |= static_cast<WindowBits>(simd::bitmask(((V)(v - 0x81) < 0x1F) | ((V)(v - 0xE0) < 0x10)))
            << k;
    zero |= static_cast<WindowBits>(simd::bitmask(v == 0x1F)) << k;
  }
  *non_ascii = high;
  *pairs = lead & ~(zero >> 1) & (~WindowBits(0) >> 1);
}

// The same arithmetic in bytes, for pairs already known to be two-byte
// characters (lead bytes at the even places): every place computes both
// bytes' forms and keeps its own, and the first byte's 1 more for a second
// byte from 0x9E on moves over within the 16-bit lane. With the first
// form's 2 (s1 - 0x71) + 1 written as 2 s1 - 0xE1 (0x80 more from 0xA0 on),
// this takes half the operations of the lanes and few constants.
template <class V>
inline V convert_pairs(V v) noexcept {
  using U16 = typename simd::Lanes<V>::u16;
  using S = decltype((V{} - V{}) < 1);
  // Unsigned order as signed order of the bytes with their top bit flipped.
  const V x = v ^ 0x80;
  const V from_a0 = (V)((S)x > 0x1F);
  const V less = (V)((S)x > -2);  // from 0x7F on: 1 less
  const V ux = x + less;          // u with its top bit flipped
  const V high = (V)((S)ux > 0x1D);
  V j1 = v + v - 0xE1 - (from_a0 & 0x80);
  const V j2 = ux - 0x9F - (high & 0x5E);
  j1 -= (V)((U16)high >> 8);  // 0xFF, one more, where the second byte is high
  const V second_places = (V)(U16{} + 0xFF00);
  return (S)second_places ? j2 : j1;
}

// Stores the window's bytes at `in` converted as pairs.
template <class V>
inline void convert_store(const byte* in, byte* out) noexcept {
#pragma GCC unroll 4
  for (unsigned k = 0; k < kWindow; k += sizeof(V))
    simd::store(out + k, convert_pairs(simd::load<V>(in + k)));
}

// Stores the window's bytes at `in` unchanged.
template <class V>
inline void copy_store(const byte* in, byte* out) noexcept {
#pragma GCC unroll 4
  for (unsigned k = 0; k < kWindow; k += sizeof(V)) simd::store(out + k, simd::load<V>(in + k));
}

// Text alternates between ASCII and two-byte runs a few characters long.
// A window is classified once and an ASCII run and a two-byte run
// (either possibly empty) are found from its masks; each is stored a block
// at a time with the escape before it, and only the lengths decide what
// stays, so that neither the kind of a run nor its length is a branch. The
// next window starts where the runs end. Stops at a window that takes
// nothing (at a katakana, a pair that gives a zero, a byte of neither kind:
// the steps of `encode` take those), past the limit or the pause, or with
// two windows and 16 bytes or fewer left, so that every block stays before
// in[n] and a byte is always left for the steps. Each run writes at most
// kWindow + 3 bytes past a place within the limit and takes at most kWindow
// bytes of the text.
template <class V>
inline void alternate_runs(const byte* in, std::size_t n, byte* out, std::size_t limit,
                           std::size_t pause, std::size_t& j_io, std::size_t& o_io,
                           bool& two_byte_io) noexcept {
  constexpr WindowBits even = static_cast<WindowBits>(0x5555555555555555ull);
  // Pointers and the room left rather than places and their limits: a
  // 32-bit host has registers for little more than these. The loop also
  // stops at the pause, before a window would reach too near in[n].
  constexpr std::size_t kNear = 2 * kWindow + 16;
  const byte* p = in + j_io;
  const byte* const stop = in + std::min(pause, n > kNear ? n - kNear : 0);
  byte* q = out + o_io;
  constexpr auto kMostRoom = static_cast<std::size_t>(PTRDIFF_MAX);
  auto left = static_cast<std::ptrdiff_t>(std::min(limit - std::min(limit, o_io), kMostRoom));
  if (o_io > limit) left = -1;
  std::size_t pairs = two_byte_io;  // 1 in two-byte mode
  while (p < stop) {
    WindowBits non_ascii_bits, pair_bits;
    window_bits<V>(p, &non_ascii_bits, &pair_bits);
    // Past the window neither kind of run goes on.
    const std::size_t copied = lowest_in_window(non_ascii_bits);
    const std::size_t out_of_pairs = pairs * 3;
    q[0] = ESC, q[1] = '(', q[2] = 'B';
    copy_store<V>(p, q + out_of_pairs);
    const std::size_t took_ascii = copied != 0;
    const std::size_t ascii_out = copied + (out_of_pairs & (0 - took_ascii));
    q += ascii_out;
    left -= static_cast<std::ptrdiff_t>(ascii_out);
    pairs &= took_ascii ^ 1;
    p += copied;
    if (left < 0 || p >= stop) break;
    // The pairs from `copied` on, of its parity (none when the window was
    // all ASCII). They end before the window does: its last bit is never a
    // pair, so an even bit is clear at kWindow - copied or below, or the
    // search finds none and gives kWindow with `copied` 0.
    const WindowBits here =
        copied < kWindow ? (pair_bits & ((copied & 1) ? ~even : even)) >> copied : 0;
    const std::size_t converted = lowest_in_window(~here & even);
    const std::size_t into_pairs = (pairs ^ 1) * 3;
    q[0] = ESC, q[1] = '$', q[2] = 'B';
    convert_store<V>(p, q + into_pairs);
    const std::size_t took_pairs = converted != 0;
    const std::size_t pairs_out = converted + (into_pairs & (0 - took_pairs));
    q += pairs_out;
    left -= static_cast<std::ptrdiff_t>(pairs_out);
    pairs |= took_pairs;
    p += converted;
    if ((took_ascii | took_pairs) == 0 || left < 0) break;
  }
  j_io = static_cast<std::size_t>(p - in), o_io = static_cast<std::size_t>(q - out);
  two_byte_io = pairs != 0;
}

// jis_encode (see jis_encode.h), or with `parts` jis_encode_part: then a
// result past `limit`, or one that reaches parts->pause_at in the text, is
// not refused but suspended, to go on from `parts`.
template <class V>
std::size_t encode(const byte* in, std::size_t n, byte* out, std::size_t limit,
                   JisEncodeState* parts) noexcept {
  std::size_t o = 0;
  std::size_t j = parts ? parts->position : 0;
  const std::size_t pause = parts ? parts->pause_at : static_cast<std::size_t>(-1);
  bool two_byte = parts ? parts->two_byte : false;
  // Past the limit: refused, or suspended between two characters.
  auto past_limit = [&]() -> std::size_t {
    if (parts == nullptr) return failed;
    parts->position = j;
    parts->two_byte = two_byte;
    return o;
  };
  auto finish = [&](std::size_t length) -> std::size_t {
    if (parts == nullptr) return length > limit ? failed : length;
    parts->position = n;
    parts->finished = true;
    return length;
  };
  auto enter = [&] {
    if (!two_byte) {
      out[o] = ESC, out[o + 1] = '$', out[o + 2] = 'B';
      o += 3;
      two_byte = true;
    }
  };
  auto leave = [&] {
    if (two_byte) {
      out[o] = ESC, out[o + 1] = '(', out[o + 2] = 'B';
      o += 3;
      two_byte = false;
    }
  };
  auto put = [&](std::uint16_t jis) {
    out[o] = static_cast<byte>(jis >> 8);
    out[o + 1] = static_cast<byte>(jis);
    o += 2;
  };

  while (j < n) {
    // One step writes at most 36 bytes, and a run of the window at most
    // kWindow + 3, within the slack past the limit.
    if (o > limit || j >= pause) return past_limit();
    if constexpr (simd::native && simd::pairs_as_lanes) {
      alternate_runs<V>(in, n, out, limit, pause, j, o, two_byte);
      if (o > limit || j >= pause) return past_limit();
    }
    const byte a = in[j];
    switch (classes[a]) {
      case kLead: {
        // Where this stretch of two-byte characters starts, and whether
        // two-byte mode was entered for it (not already on for a katakana).
        const bool entered = !two_byte;
        enter();
        const std::size_t first = o;
        // Runs of two-byte characters a block at a time, then one by one.
        if constexpr (simd::native && simd::pairs_as_lanes) {
          while (j + 32 <= n) {
            const unsigned taken = convert_block<V>(in + j, out + o);
            j += taken;
            o += taken;
            if (taken < 32) break;
            if (o > limit || j >= pause) return past_limit();
          }
        }
        while (j < n && classes[in[j]] == kLead) {
          const std::uint16_t jis = to_jis(in[j], in[j + 1]);  // in[n] is the NUL
          put(jis);
          j += 2;
          if ((jis & 0xFF) == 0) {
            if (parts == nullptr || !parts->zero_pairs_kept) {
              // A zero ends the result; nothing after it is ever seen.
              o -= 1;
              return finish(o);
            }
            // Or the character goes in a run of its own, and the text on.
            o -= 2;
            if (o != first || !entered) {
              leave();
              enter();
            }
            put(jis);
            leave();
            break;
          }
          if (j + 32 <= n || o > limit) break;
        }
        continue;
      }
      case kKana: {
        const byte b = in[j + 1];  // the terminating NUL after the last byte
        if (b == 0xDE || b == 0xDF) {
          const std::uint16_t voiced = voiced_jis[a - 0xA1][b - 0xDE];
          if (voiced) {
            enter();
            put(voiced);
            j += 2;
            continue;
          }
        }
        enter();
        put(single_jis[a - 0xA1]);
        j += 1;
        continue;
      }
      default:
        // Printable ASCII, control bytes and every other byte are copied.
        leave();
        out[o++] = a;
        j += 1;
        while (j + 32 <= n) {
          const unsigned taken = copy_block<V>(in + j, out + o);
          j += taken;
          o += taken;
          if (taken < 32) break;
          if (o > limit || j >= pause) return past_limit();
        }
    }
  }
  leave();
  if (parts == nullptr && o > limit) return failed;
  out[o] = 0;
  return finish(o);
}

}  // namespace
}  // namespace tegamix
