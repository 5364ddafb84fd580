// string_length_test.cpp -- the string lengths of every build this processor
// runs (common/builds.h), each called directly:
// strings starting at every offset within the largest block the builds read
// (128 bytes), ending at every place in and around a block, against bounds
// below, at and above their length. A build that read its blocks wrongly
// would miss a NUL or count one that lies past the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/builds.h"

namespace tegamix {
namespace {

constexpr std::size_t kBlock = 128;

TEST(StringLength, EveryStartEveryEndEveryBound) {
  // Room for the longest string from the last offset, the NUL, and a tail
  // of non-NUL bytes a block reader may look at.
  std::vector<char> area(3 * kBlock + kBlock + 1 + kBlock, 'x');
  std::size_t checked = 0;
  for (const Kernels& k : kernel_builds()) {
    for (std::size_t start = 0; start < kBlock; ++start) {
      for (std::size_t length = 0; length <= 3 * kBlock; ++length) {
        char* s = area.data() + start;
        s[length] = '\0';
        ASSERT_EQ(k.string_length(s), length) << k.name << " start " << start;
        for (std::size_t most : {std::size_t{0}, length / 2, length > 0 ? length - 1 : 0, length,
                                 length + 1, length + kBlock, ~std::size_t{0}}) {
          ASSERT_EQ(k.bounded_length(s, most), std::min(length, most))
              << k.name << " start " << start << " length " << length << " most " << most;
        }
        s[length] = 'x';
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0u);
}

// A NUL before the bound ends the string even when the bytes after it, in
// the same block, are not NUL; bytes past the NUL never count.
TEST(StringLength, TheFirstNulCountsNotTheLast) {
  std::vector<char> area(4 * kBlock, 'y');
  for (const Kernels& k : kernel_builds()) {
    for (std::size_t first = 0; first < 2 * kBlock; first += 7) {
      std::fill(area.begin(), area.end(), 'y');
      area[first] = '\0';
      area[first + 3] = '\0';
      area.back() = '\0';
      EXPECT_EQ(k.string_length(area.data()), first) << k.name;
      EXPECT_EQ(k.bounded_length(area.data(), area.size()), first) << k.name;
    }
  }
}

}  // namespace
}  // namespace tegamix

namespace tegamix {
namespace {

// The decoders' one-pass test, in every build: the text's length when the
// other string is longer, `failed` otherwise, whatever the two strings'
// offsets within a block, around every length and every capacity near it.
TEST(LengthIfShorter, EveryOffsetEveryLengthEveryCapacityNearIt) {
  constexpr std::size_t kLongest = 3 * 64 + 5;
  std::vector<char> texts(kBlock + kLongest + 1 + kBlock, 'Q');
  std::vector<char> rooms(kBlock + kLongest + 2 * kBlock + 1 + kBlock, 'x');
  std::size_t checked = 0;
  for (const Kernels& k : kernel_builds()) {
    for (std::size_t text_at = 0; text_at < 64; ++text_at) {
      for (std::size_t room_at : {std::size_t{0}, text_at, (text_at * 7 + 3) % 64, 63 - text_at}) {
        for (std::size_t n = 0; n <= kLongest; ++n) {
          char* text = texts.data() + text_at;
          text[n] = '\0';
          for (std::size_t capacity : {std::size_t{0}, n / 2, n > 0 ? n - 1 : 0, n, n + 1, n + 2,
                                       n + 63, n + 64, n + 65, 2 * n + 1}) {
            char* room = rooms.data() + room_at;
            room[capacity] = '\0';
            ASSERT_EQ(k.length_if_shorter(text, room), capacity > n ? n : failed)
                << k.name << " text at " << text_at << " room at " << room_at << " length " << n
                << " capacity " << capacity;
            room[capacity] = 'x';
            ++checked;
          }
          text[n] = 'Q';
        }
      }
    }
  }
  EXPECT_GT(checked, 0u);
}

// NUL bytes after the first in either string never count.
TEST(LengthIfShorter, OnlyTheFirstNulOfEachCounts) {
  std::vector<char> text(300, 'A');
  std::vector<char> room(300, 'x');
  for (const Kernels& k : kernel_builds()) {
    for (std::size_t n = 0; n < 200; n += 3) {
      std::fill(text.begin(), text.end(), 'A');
      std::fill(room.begin(), room.end(), 'x');
      text[n] = '\0';
      text[n + 2] = '\0';
      text.back() = '\0';
      room.back() = '\0';
      EXPECT_EQ(k.length_if_shorter(text.data(), room.data()), n) << k.name;
      room[n + 1] = '\0';
      EXPECT_EQ(k.length_if_shorter(text.data(), room.data()), n) << k.name;
      room[n] = '\0';
      EXPECT_EQ(k.length_if_shorter(text.data(), room.data()), failed) << k.name;
    }
  }
}

}  // namespace
}  // namespace tegamix
