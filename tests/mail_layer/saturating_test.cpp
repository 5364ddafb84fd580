// Sizes that a server's announcements feed: they saturate at the largest
// value instead of wrapping, at every edge.
#include "mail/core/saturating.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Runs each pair of operands through saturating_add and saturating_mul in both orders, against
// results written out in the table.
constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t two_63 = 1ull << 63;

struct Sum {
  std::uint64_t a, b, sum, product;
};

TEST(Saturating, AddsAndMultipliesWithoutWrapping) {
  // The edges come in pairs. 2^63 - 1 plus 2^63 is exactly top, while 2^63 twice is one too many.
  // Likewise (2^32 - 1) * (2^32 + 1) is exactly 2^64 - 1, while 2^32 squared must saturate.
  const Sum cases[] = {
      {0, 0, 0, 0},
      {1, top, top, top},
      {top, 0, top, 0},
      {top - 1, 1, top, top - 1},
      {two_63, two_63, top, top},
      {two_63 - 1, two_63, top, top},
      {two_63, 1, two_63 + 1, two_63},
      {two_63, 2, two_63 + 2, top},
      {1ull << 32, 1ull << 32, 1ull << 33, top},
      {(1ull << 32) - 1, (1ull << 32) + 1, 1ull << 33, top},
      {top / 1000, 1000, top / 1000 + 1000, top / 1000 * 1000},
      {top / 1000 + 1, 1000, top / 1000 + 1001, top},
  };
  for (const Sum& c : cases) {
    EXPECT_EQ(mail::saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(mail::saturating_add(c.b, c.a), c.sum) << c.b << " + " << c.a;
    EXPECT_EQ(mail::saturating_mul(c.a, c.b), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(mail::saturating_mul(c.b, c.a), c.product) << c.b << " * " << c.a;
  }
}

}  // namespace
