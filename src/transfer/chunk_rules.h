// chunk_rules.h -- where an upload's chunks end, and how much of a chunk a
// partial send carried.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace tegamix::chunk_rules {

// File bytes of one chunk.
inline constexpr std::size_t kTextChunk = 150000;
inline constexpr std::size_t kBase64Chunk = 228;  // four lines of 57 bytes

// A lead byte of the ISO-2022-JP encoder: the first of two.
constexpr bool is_jis_lead(byte b) noexcept {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF);
}

// The encoder's arithmetic for a two-byte character (first JIS byte high).
constexpr std::uint16_t jis_pair(byte s1, byte s2) noexcept {
  const byte t = static_cast<byte>(s1 <= 0x9F ? s1 - 0x71 : s1 - 0xB1);
  byte j1 = static_cast<byte>(2 * t + 1);
  const byte u = static_cast<byte>(s2 >= 0x7F ? s2 - 1 : s2);
  if (u >= 0x9E) {
    j1 = static_cast<byte>(j1 + 1);
    return static_cast<std::uint16_t>(j1 << 8 | static_cast<byte>(u - 0x7D));
  }
  return static_cast<std::uint16_t>(j1 << 8 | static_cast<byte>(u - 0x1F));
}

// Whether the last of the n bytes at `text` is the first byte of a two-byte
// character (by the lead bytes of the ISO-2022-JP encoder), whose second
// byte is still to come. text must start at a character boundary. Any byte
// that is not a lead byte ends a character, so only the run of lead bytes
// at the end needs counting.
inline bool ends_in_lead_byte(const byte* text, std::size_t n) noexcept {
  std::size_t run = 0;
  while (run < n) {
    if (!is_jis_lead(text[n - 1 - run])) break;
    ++run;
  }
  return run % 2 == 1;
}

// The file bytes of a base64 chunk of `bytes` bytes whose encoding went only
// as far as its first `sent` characters: the bytes of every whole group of
// four characters (each line of 76 characters and CR LF holds 57 bytes).
inline std::size_t base64_bytes_sent(std::size_t sent, std::size_t bytes) noexcept {
  const std::size_t lines = sent / 78;
  const std::size_t rest = sent % 78 < 76 ? sent % 78 : 76;
  const std::size_t whole = lines * 57 + rest / 4 * 3;
  return whole < bytes ? whole : bytes;
}

// The bar's position before a chunk: the whole percentage of size done,
// without overflow for any 32-bit size (size > 0).
inline int bar_position(std::uint64_t done, std::uint32_t size) noexcept {
  return static_cast<int>(done * 100 / size);
}

}  // namespace tegamix::chunk_rules
