// length_if_shorter_loop.h -- one pass over a text and an output buffer that
// finds the text's length and tells whether the buffer's string is longer,
// for the exports whose test is a capacity above the input's length.
//
// The text is read in aligned blocks, which never cross into another page.
// The buffer, read at the same offsets, is not aligned alike: a block of it
// that would cross a page is first tested by the aligned block that ends at
// that page's end, and read whole only when its string goes on past it (so
// the next page belongs to the string). Everything has internal linkage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "common/simd.h"

namespace tegamix {
namespace {

// V: the vector type; kVectors of them make a block.
template <class V, std::size_t kVectors>
std::size_t length_if_shorter_by(const char* text, const char* room) noexcept {
  constexpr std::size_t kVector = sizeof(V);
  constexpr std::size_t kBlock = kVector * kVectors;
  constexpr std::uintptr_t kPage = 4096;
  static_assert(kBlock <= 64 && kPage % kBlock == 0);
  const byte* t = reinterpret_cast<const byte*>(text);
  const byte* r = reinterpret_cast<const byte*>(room);

  // A NUL in the buffer at or before the text's ends the buffer's string too
  // soon, whatever the text holds there.
  std::size_t i = 0;
  while ((reinterpret_cast<std::uintptr_t>(t + i) & (kBlock - 1)) != 0) {
    if (r[i] == 0) return failed;
    if (t[i] == 0) return i;
    ++i;
  }

  // One bit per byte of the block at p, the first byte lowest.
  const auto zeros = [](const byte* p) noexcept {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < kVectors; ++k)
      bits |= static_cast<std::uint64_t>(simd::bitmask(simd::load<V>(p + k * kVector) == 0))
              << (k * kVector);
    return bits;
  };
  const auto answer = [](std::size_t at, std::uint64_t text_zeros,
                         std::uint64_t room_zeros) noexcept {
    const unsigned at_text = text_zeros ? static_cast<unsigned>(__builtin_ctzll(text_zeros)) : 64;
    const unsigned at_room = room_zeros ? static_cast<unsigned>(__builtin_ctzll(room_zeros)) : 64;
    return at_text < at_room ? at + at_text : failed;
  };

  for (;; i += kBlock) {
    const std::uintptr_t in_page = reinterpret_cast<std::uintptr_t>(r + i) & (kPage - 1);
    if (in_page > kPage - kBlock) [[unlikely]] {
      const std::size_t before = kBlock - (kPage - in_page);  // bytes of the aligned block before r + i
      const std::uint64_t ahead = zeros(r + i - before) >> before;
      if (ahead != 0) return answer(i, zeros(t + i), ahead);
    }
    V low = simd::load<V>(t + i);
    V low_room = simd::load<V>(r + i);
    V least = low < low_room ? low : low_room;
    for (std::size_t k = 1; k < kVectors; ++k) {
      const V a = simd::load<V>(t + i + k * kVector);
      const V b = simd::load<V>(r + i + k * kVector);
      const V m = a < b ? a : b;
      least = least < m ? least : m;
    }
    if (simd::bitmask(least == 0) != 0) return answer(i, zeros(t + i), zeros(r + i));
  }
}

}  // namespace
}  // namespace tegamix
