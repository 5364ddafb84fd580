// jis_encode.cpp -- Shift_JIS to ISO-2022-JP with half-width katakana folded.
#include "charset/jis_encode.h"

#include <array>
#include <cstdint>

#include "charset/katakana_tables.h"
#include "common/simd.h"

namespace tegamix {
namespace {

constexpr byte ESC = 0x1B;

// Shift_JIS pair to JIS pair by 8-bit arithmetic; any trail byte is taken.
constexpr std::uint16_t to_jis(byte s1, byte s2) noexcept {
  const byte t = static_cast<byte>(s1 <= 0x9F ? s1 - 0x71 : s1 - 0xB1);
  byte j1 = static_cast<byte>(2 * t + 1);
  const byte u = static_cast<byte>(s2 >= 0x7F ? s2 - 1 : s2);
  byte j2;
  if (u >= 0x9E) {
    j1 = static_cast<byte>(j1 + 1);
    j2 = static_cast<byte>(u - 0x7D);
  } else {
    j2 = static_cast<byte>(u - 0x1F);
  }
  return static_cast<std::uint16_t>(j1 << 8 | j2);
}

enum Class : std::uint8_t { kCopy, kLead, kKana };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> c{};
  for (int b = 0x81; b <= 0x9F; ++b) c[b] = kLead;
  for (int b = 0xE0; b <= 0xEF; ++b) c[b] = kLead;
  for (int b = 0xA1; b <= 0xDF; ++b) c[b] = kKana;
  return c;
}
constexpr auto classes = make_classes();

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
    t[e.kana - 0xA1][e.mark - 0xDE] = to_jis(static_cast<byte>(e.sjis >> 8),
                                             static_cast<byte>(e.sjis & 0xFF));
  return t;
}();

static_assert(to_jis(0x82, 0xA0) == 0x2422);
static_assert(to_jis(0x88, 0x9F) == 0x3021);
static_assert(to_jis(0xE0, 0x40) == 0x5F21);
static_assert(to_jis(0x82, 0x00) == 0x23E1);

// Fast paths over 16 input bytes, all before the NUL. Each stores a whole
// block and counts the bytes that belong to the result; later stores
// overwrite the rest, which the slack past the limit makes room for.

// Bytes below 0x80 are all copied unchanged, up to the first other byte.
inline unsigned copy_block(const byte* in, byte* out) noexcept {
  using namespace simd;
  const auto bytes = load<u8x16>(in);
  store(out, bytes);
  return first_set_byte((i8x16)bytes < 0);
}

// Eight two-byte characters, lead bytes at the even places: converted by the
// same arithmetic on 16-bit lanes (lead low), counted up to the first place
// that holds no lead byte or a character whose second JIS byte is zero
// (which ends the result: the scalar step handles it).
inline unsigned convert_block(const byte* in, byte* out) noexcept {
  using namespace simd;
  const auto lanes = load<u16x8>(in);
  const u16x8 s1 = lanes & 0xFF;
  const u16x8 s2 = lanes >> 8;
  const auto lead = (u16x8)((s1 - 0x81) < 0x1F) | (u16x8)((s1 - 0xE0) < 0x10);
  const u16x8 t = (s1 - (0x71 + ((u16x8)(s1 > 0x9F) & 0x40))) & 0xFF;
  u16x8 j1 = (t * 2 + 1) & 0xFF;
  const u16x8 u = s2 + (u16x8)(s2 >= 0x7F);  // subtracts 1 where set
  const auto high = (u16x8)(u >= 0x9E);
  j1 = (j1 - high) & 0xFF;
  const u16x8 j2 = (u - (0x1F + (high & 0x5E))) & 0xFF;
  store(out, j1 | (u16x8)(j2 << 8));
  return first_set_byte(~lead | (u16x8)(j2 == 0)) & ~1u;
}

}  // namespace

std::size_t jis_encode(const byte* in, std::size_t n, byte* out, std::size_t limit) noexcept {
  std::size_t o = 0;
  bool two_byte = false;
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

  std::size_t j = 0;
  while (j < n) {
    // One step writes at most 19 bytes, within the slack past the limit.
    if (o > limit) return failed;
    const byte a = in[j];
    const byte b = in[j + 1];  // the terminating NUL after the last byte
    switch (classes[a]) {
      case kLead: {
        enter();
        if constexpr (simd::pairs_as_lanes) {
          if (j + 16 <= n) {
            const unsigned taken = convert_block(in + j, out + o);
            j += taken;
            o += taken;
            if (taken) continue;
          }
        }
        const std::uint16_t jis = to_jis(a, b);
        put(jis);
        j += 2;
        if ((jis & 0xFF) == 0) {
          // A zero ends the result; nothing after it is ever seen.
          o -= 1;
          return o > limit ? failed : o;
        }
        continue;
      }
      case kKana: {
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
        if (j + 16 <= n && a < 0x80) {
          const unsigned taken = copy_block(in + j, out + o);
          j += taken;
          o += taken;
          continue;
        }
        out[o++] = a;
        j += 1;
    }
  }
  leave();
  if (o > limit) return failed;
  out[o] = 0;
  return o;
}

}  // namespace tegamix
