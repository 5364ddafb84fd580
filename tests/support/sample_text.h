// sample_text.h -- deterministic Japanese mail text of any length, for tests
// and measurements that need much of it.
//
// Shift_JIS lines of up to 72 bytes ended by CR LF: ASCII words, hiragana,
// katakana, level-1 kanji, punctuation and now and then half-width katakana.
// Every character is whole and every one has an ISO-2022-JP form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tegamix_test {

inline std::string sample_shift_jis(std::size_t size, std::uint32_t seed = 1) {
  std::uint32_t state = seed * 2654435761u + 12345u;
  auto next = [&state](std::uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state >> 8) * range) >> 24);
  };
  std::string text;
  text.reserve(size + 80);
  std::size_t line = 0;
  while (text.size() < size) {
    std::string piece;
    const std::uint32_t kind = next(16);
    if (kind < 4) {  // an ASCII word and a space
      for (std::uint32_t k = 1 + next(8); k > 0; --k) piece += static_cast<char>('a' + next(26));
      piece += ' ';
    } else if (kind < 8) {  // hiragana
      piece += '\x82';
      piece += static_cast<char>(0x9F + next(0xF1 - 0x9F + 1));
    } else if (kind < 10) {  // katakana
      std::uint32_t trail = 0x40 + next(0x96 - 0x40 + 1);
      if (trail == 0x7F) trail = 0x80;
      piece += '\x83';
      piece += static_cast<char>(trail);
    } else if (kind < 14) {  // level-1 kanji: every pair of leads 89..97 is assigned
      std::uint32_t trail = 0x40 + next(0xFC - 0x40 + 1);
      if (trail == 0x7F) trail = 0x80;
      piece += static_cast<char>(0x89 + next(0x97 - 0x89 + 1));
      piece += static_cast<char>(trail);
    } else if (kind < 15) {  // 、 。 「 」
      static const char* const marks[] = {"\x81\x41", "\x81\x42", "\x81\x75", "\x81\x76"};
      piece = marks[next(4)];
    } else {  // half-width katakana
      piece += static_cast<char>(0xA1 + next(0xDF - 0xA1 + 1));
    }
    if (line + piece.size() > 72) {
      text += "\r\n";
      line = 0;
    }
    text += piece;
    line += piece.size();
  }
  // Cut at a character end no later than `size`.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t width = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1;
    if (i + width > size) break;
    i += width;
    end = i;
  }
  text.resize(end);
  return text;
}

}  // namespace tegamix_test
