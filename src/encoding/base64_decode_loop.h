// base64_decode_loop.h -- the lenient base64 decoder, built once per build
// (common/builds.h): with 16-byte vectors where the target has them, with
// its table path alone elsewhere. Everything here has internal linkage.
//
// Runs of clean alphabet characters become bytes sixteen or four characters
// at a time, foreign characters between groups are stepped over, and the
// rest goes to an exact one-character step: a group cut by a foreign
// character, "=", and everything after the first "=".
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/bytes.h"
#include "common/simd.h"
#include "common/words.h"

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

// Sixteen characters at a time through the compiler's generic vectors where
// the target has a vector unit. The packing reads byte pairs as 16-bit
// lanes, so it is used on little-endian targets only; the table path serves
// the rest.
constexpr bool kVectorPath = simd::native && words::little_endian;
using simd::i8x16;
using simd::u16x8;
using simd::u32x4;
using simd::u8x16;

// Decodes 16 characters into 12 bytes at o when all of them are alphabet
// characters and returns 16; otherwise writes nothing and returns the index
// of the first character that is not.
inline unsigned decode_16(const byte* p, byte* o) noexcept {
  u8x16 c;
  std::memcpy(&c, p, 16);
  const i8x16 upper = (c - 'A') < 26;
  const i8x16 lower = (c - 'a') < 26;
  const i8x16 digit = (c - '0') < 10;
  const i8x16 plus = c == '+';
  const i8x16 slash = c == '/';
  const i8x16 clean = upper | lower | digit | plus | slash;
  const unsigned clean_bits = simd::bitmask(clean);
  if (clean_bits != 0xFFFF) return static_cast<unsigned>(std::countr_one(clean_bits));
  // Symbol values: each class is a fixed distance from its characters.
  const i8x16 shift = (upper & -65) | (lower & -71) | (digit & 4) | (plus & 19) | (slash & 16);
  const u8x16 v = c + std::bit_cast<u8x16>(shift);
  // Pairs of symbols into 12 bits, pairs of those into 24.
  const u16x8 w = std::bit_cast<u16x8>(v);
  const u16x8 twelve = static_cast<u16x8>((w & 0xFF) << 6) | static_cast<u16x8>(w >> 8);
  const u32x4 x = std::bit_cast<u32x4>(twelve);
  const u32x4 group = ((x & 0xFFFF) << 12) | (x >> 16);
  // Each lane's three bytes in output order (bits 23-16 first), then the
  // lanes' bytes side by side.
  const u32x4 ordered = ((group >> 16) & 0xFF) | (group & 0xFF00) | ((group & 0xFF) << 16);
  if constexpr (sizeof(void*) >= 8) {
    // Two halves of six bytes.
    std::uint64_t pair[2];
    std::memcpy(pair, &ordered, 16);
    const std::uint64_t low = (pair[0] & 0xFFFFFF) | (pair[0] >> 32) << 24;
    const std::uint64_t high = (pair[1] & 0xFFFFFF) | (pair[1] >> 32) << 24;
    std::memcpy(o, &low, 8);  // its last two bytes are written over next
    std::memcpy(o + 6, &high, 6);
  } else {
    // Four lanes of three bytes, in 32-bit registers. The fourth byte of the
    // last store is the next output byte's place (or the NUL's), which the
    // 16 characters read leave room for.
    std::uint32_t lanes[4];
    std::memcpy(lanes, &ordered, 16);
    std::memcpy(o, &lanes[0], 4);
    std::memcpy(o + 3, &lanes[1], 4);
    std::memcpy(o + 6, &lanes[2], 4);
    std::memcpy(o + 9, &lanes[3], 4);
  }
  return 16;
}

// b64decode (see base64.h).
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
          while (end - p >= 16) {
            const unsigned clean = decode_16(p, o);
            if (clean < 16) {
              for (unsigned g = 0; g < clean / 4; ++g, p += 4) o = put_group(o, clean_group(p));
              break;
            }
            p += 16;
            o += 12;
          }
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
