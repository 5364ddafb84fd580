// shift_jis_classes.h -- Shift_JIS bytes as the ISO-2022-JP encoder sees
// them: the first byte of a two-byte character, a half-width katakana, any
// other byte; and the arithmetic from a two-byte character to its JIS code.
// The encoder and whatever cuts its input between characters (an upload's
// chunks) read the same classes from here. Everything here has internal
// linkage, for the builds of the encoder (common/builds.h).
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace tegamix::shift_jis {
namespace {

enum Class : std::uint8_t { kCopy, kLead, kKana };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> c{};
  for (int b = 0x81; b <= 0x9F; ++b) c[b] = kLead;
  for (int b = 0xE0; b <= 0xEF; ++b) c[b] = kLead;
  for (int b = 0xA1; b <= 0xDF; ++b) c[b] = kKana;
  return c;
}
constexpr auto classes = make_classes();

// The first of two bytes.
constexpr bool is_lead(byte b) noexcept { return classes[b] == kLead; }

// Shift_JIS pair to JIS pair by 8-bit arithmetic; any trail byte is taken.
// Only the trail byte 0x1F gives a second JIS byte of zero.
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

static_assert(to_jis(0x82, 0xA0) == 0x2422);
static_assert(to_jis(0x88, 0x9F) == 0x3021);
static_assert(to_jis(0xE0, 0x40) == 0x5F21);
static_assert(to_jis(0x82, 0x00) == 0x23E1);
static_assert(to_jis(0x82, 0x1F) == 0x2300);

}  // namespace
}  // namespace tegamix::shift_jis
