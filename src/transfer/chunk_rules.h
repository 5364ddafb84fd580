// chunk_rules.h -- where an upload's chunks end, and how much of a chunk a
// partial send carried.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charset/shift_jis_classes.h"
#include "common/bytes.h"

namespace tegamix::chunk_rules {

// File bytes of one chunk.
inline constexpr std::size_t kTextChunk = 150000;
inline constexpr std::size_t kBase64Chunk = 228;  // four lines of 57 bytes

// Whether the last of the n bytes at `text` is the first byte of a two-byte
// character (by the lead bytes of the ISO-2022-JP encoder), whose second
// byte is still to come. text must start at a character boundary. Any byte
// that is not a lead byte ends a character, so only the run of lead bytes
// at the end needs counting.
inline bool ends_in_lead_byte(const byte* text, std::size_t n) noexcept {
  std::size_t run = 0;
  while (run < n) {
    if (!shift_jis::is_lead(text[n - 1 - run])) break;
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
