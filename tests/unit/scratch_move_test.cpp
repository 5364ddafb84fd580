// Scratch blocks moved between owners: small blocks live in the object, so a
// move must carry the bytes, not a pointer into the object moved from.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "common/scratch.h"

using tegamix::Scratch;

TEST(ScratchMove, CarriesSmallAndLargeBlocksAndReleasesEachOnce) {
  const long before = tegamix::testing::outstanding_allocations();
  for (const std::size_t size : {std::size_t{0}, std::size_t{16}, Scratch::in_place,
                                 Scratch::in_place + 1, std::size_t{100000}}) {
    Scratch a(size);
    ASSERT_TRUE(a.ok());
    std::memset(a.data(), 'q', size);
    Scratch b(std::move(a));
    EXPECT_FALSE(a.ok());
    ASSERT_TRUE(b.ok());
    for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(b.data()[k], 'q') << size;
    Scratch c(8);
    c = std::move(b);  // releases c's own block first
    EXPECT_FALSE(b.ok());
    ASSERT_TRUE(c.ok());
    for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(c.data()[k], 'q') << size;
    // The moved-to object's block is its own, whatever becomes of the other.
    { Scratch gone(std::move(c)); }
    EXPECT_FALSE(c.ok());
  }
  EXPECT_EQ(tegamix::testing::outstanding_allocations(), before);
}
