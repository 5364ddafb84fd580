// length_if_shorter_loop.h -- one pass over a text and an output buffer that
// finds the text's length and tells whether the buffer's string is longer,
// for the exports whose test is a capacity above the input's length.
//
// The text is read in aligned blocks, which never cross into another page
// (the first one from below the text's start, its bytes before the text left
// out). The buffer, read at the same offsets, is not aligned alike: a block
// of it that would cross a page is first tested by the aligned block that
// ends at that page's end, and read whole only when its string goes on past
// it (so that the next page belongs to the string). Everything has internal
// linkage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "common/exact_reads.h"
#include "common/simd.h"

namespace tegamix {
namespace {

// The index of the lowest set bit of a nonzero mask, in 32-bit halves (a
// 64-bit count is a library call on i686).
inline unsigned lowest_bit(std::uint64_t bits) noexcept {
  const auto low = static_cast<std::uint32_t>(bits);
  if (low != 0) return static_cast<unsigned>(__builtin_ctz(low));
  return 32 + static_cast<unsigned>(__builtin_ctz(static_cast<std::uint32_t>(bits >> 32)));
}

// V: the vector type; kVectors of them make a block.
template <class V, std::size_t kVectors>
std::size_t length_if_shorter_by(const char* text, const char* room) noexcept {
#if defined(TEGAMIX_EXACT_READS)
  // The buffer's string ends at or before the text's: too short.
  for (std::size_t i = 0;; ++i) {
    if (room[i] == 0) return failed;
    if (text[i] == 0) return i;
  }
#else
  constexpr std::size_t kVector = sizeof(V);
  constexpr std::size_t kBlock = kVector * kVectors;
  constexpr std::uintptr_t kPage = 4096;
  static_assert(kBlock <= 64 && kPage % kBlock == 0);
  const byte* t = reinterpret_cast<const byte*>(text);
  const byte* r = reinterpret_cast<const byte*>(room);

  // One bit per byte of the block at p, the first byte lowest.
  const auto zeros = [](const byte* p) noexcept {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < kVectors; ++k)
      bits |= static_cast<std::uint64_t>(simd::bitmask(simd::load<V>(p + k * kVector) == 0))
              << (k * kVector);
    return bits;
  };
  // The same for the buffer's block at r + i, up to its first NUL at least.
  const auto room_zeros = [r, zeros](std::size_t i) noexcept {
    const std::uintptr_t in_page = reinterpret_cast<std::uintptr_t>(r + i) & (kPage - 1);
    if (in_page > kPage - kBlock) {
      const std::size_t before =
          kBlock - (kPage - in_page);  // of the block ending at the page's end
      const std::uint64_t ahead = zeros(r + i - before) >> before;
      if (ahead != 0) return ahead;
    }
    return zeros(r + i);
  };
  // A NUL in the buffer at or before the text's ends the buffer's string
  // too soon, whatever the text holds there.
  const auto answer = [](std::size_t at, std::uint64_t text_zeros,
                         std::uint64_t buffer_zeros) noexcept {
    if (text_zeros == 0) return failed;
    const unsigned at_text = lowest_bit(text_zeros);
    return buffer_zeros == 0 || at_text < lowest_bit(buffer_zeros) ? at + at_text : failed;
  };

  // The first block: the text's bytes of the aligned block that holds its
  // start, and as many of the buffer's.
  const std::size_t skew = reinterpret_cast<std::uintptr_t>(t) & (kBlock - 1);
  const std::size_t head = kBlock - skew;
  const std::uint64_t head_bits = head == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << head) - 1;
  const std::uint64_t head_text = zeros(t - skew) >> skew;
  const std::uint64_t head_room = room_zeros(0) & head_bits;
  if ((head_text | head_room) != 0) return answer(0, head_text, head_room);

  for (std::size_t i = head;; i += kBlock) {
    const std::uintptr_t in_page = reinterpret_cast<std::uintptr_t>(r + i) & (kPage - 1);
    if (in_page > kPage - kBlock) [[unlikely]] {
      const std::uint64_t text_zeros = zeros(t + i);
      const std::uint64_t ahead = room_zeros(i);
      if ((text_zeros | ahead) != 0) return answer(i, text_zeros, ahead);
      continue;
    }
    V least = simd::load<V>(t + i);
    least = least < simd::load<V>(r + i) ? least : simd::load<V>(r + i);
    for (std::size_t k = 1; k < kVectors; ++k) {
      const V a = simd::load<V>(t + i + k * kVector);
      const V b = simd::load<V>(r + i + k * kVector);
      const V m = a < b ? a : b;
      least = least < m ? least : m;
    }
    if (simd::bitmask(least == 0) != 0) return answer(i, zeros(t + i), zeros(r + i));
  }
#endif
}

}  // namespace
}  // namespace tegamix
