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
