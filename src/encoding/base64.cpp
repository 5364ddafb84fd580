// base64.cpp -- the base64 encoder and its lenient decoder.
//
// Both work on whole groups. The encoder writes a whole line (19 groups of
// three bytes) per step through a table of symbol pairs; the decoder is in
// base64_decode_loop.h, built once per build.
#include "encoding/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/build_entries.h"
#include "encoding/base64_decode_loop.h"

namespace tegamix {
namespace {

constexpr std::size_t kLineChars = 76;
constexpr std::size_t kLineBytes = kLineChars / 4 * 3;  // 57

// Two symbols for every 12-bit value, so that a group of three bytes takes
// two look-ups.
using Pair = std::array<byte, 2>;
constexpr std::array<Pair, 4096> make_pairs() {
  std::array<Pair, 4096> t{};
  for (std::size_t v = 0; v < t.size(); ++v)
    t[v] = {static_cast<byte>(kAlphabet[v >> 6]), static_cast<byte>(kAlphabet[v & 63])};
  return t;
}
constexpr std::array<Pair, 4096> kPairs = make_pairs();

inline byte* encode_group(byte* o, const byte* p) noexcept {
  const std::uint32_t v =
      static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
  std::memcpy(o, kPairs[v >> 12].data(), 2);
  std::memcpy(o + 2, kPairs[v & 0xFFF].data(), 2);
  return o + 4;
}

}  // namespace

std::size_t b64_encoded_length(std::size_t n) noexcept {
  const std::size_t data_chars = (4 * n + 2) / 3;
  return 4 * ((n + 2) / 3) + 2 * (data_chars / kLineChars);
}

std::size_t b64encode(const byte* in, std::size_t n, byte* out) noexcept {
  byte* o = out;
  const byte* p = in;
  // Whole lines: 57 bytes become 76 characters and the CR LF that follows
  // every 76th data character, the very last one included.
  for (std::size_t lines = n / kLineBytes; lines > 0; --lines) {
    for (std::size_t g = 0; g < kLineBytes / 3; ++g, p += 3) o = encode_group(o, p);
    *o++ = '\r';
    *o++ = '\n';
  }
  // The last, short line holds at most 75 data characters and its pads, so
  // it never reaches a break.
  std::size_t rest = n % kLineBytes;
  for (; rest >= 3; rest -= 3, p += 3) o = encode_group(o, p);
  if (rest == 2) {
    o[0] = static_cast<byte>(kAlphabet[p[0] >> 2]);
    o[1] = static_cast<byte>(kAlphabet[(p[0] & 3) << 4 | p[1] >> 4]);
    o[2] = static_cast<byte>(kAlphabet[(p[1] & 15) << 2]);
    o[3] = '=';
    o += 4;
  } else if (rest == 1) {
    o[0] = static_cast<byte>(kAlphabet[p[0] >> 2]);
    o[1] = static_cast<byte>(kAlphabet[(p[0] & 3) << 4]);
    o[2] = '=';
    o[3] = '=';
    o += 4;
  }
  *o = 0;
  return static_cast<std::size_t>(o - out);
}

std::size_t b64decode_baseline(const byte* in, std::size_t n, byte* out) noexcept {
  return decode<simd::u8x16>(in, n, out);
}

std::size_t b64decode(const byte* in, std::size_t n, byte* out) noexcept {
  return kernels().b64decode(in, n, out);
}

}  // namespace tegamix
