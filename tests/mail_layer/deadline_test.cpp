// Sizes and deadlines that a server's announcements feed: they saturate at
// the largest value instead of wrapping or overflowing, at every edge.
#include "mail/net/deadline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "mail/core/saturating.h"

namespace {

using mail::Clock;
using std::chrono::milliseconds;

constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
// Half of the range: two of these add up to 2^64, one more than top.
constexpr std::uint64_t two_63 = 1ull << 63;

struct Sum {
  std::uint64_t a, b, sum, product;
};

TEST(Saturating, AddsAndMultipliesWithoutWrapping) {
  // Some rows reach top exactly and others pass it. (2^32 - 1) * (2^32 + 1) is 2^64 - 1, which is
  // top itself, while 2^32 * 2^32 is one more and saturates. Likewise top / 1000 * 1000 still
  // fits, but one more thousand does not.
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
  // Both orders, so that a check made on one operand only would show, as with top * 0 and 0 * top.
  for (const Sum& c : cases) {
    EXPECT_EQ(mail::saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(mail::saturating_add(c.b, c.a), c.sum) << c.b << " + " << c.a;
    EXPECT_EQ(mail::saturating_mul(c.a, c.b), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(mail::saturating_mul(c.b, c.a), c.product) << c.b << " * " << c.a;
  }
}

// The longest span the clock holds, in milliseconds.
const milliseconds longest = std::chrono::duration_cast<milliseconds>(Clock::duration::max());

// A size in bytes, a rate in bytes a second, and the time expected for them.
struct Allowance {
  std::uint64_t bytes, rate;
  milliseconds time;
};

TEST(Deadline, TheTimeForABodySaturatesAtTheClocksEnd) {
  // Times round down: 1 byte at 65536 a second is 0.015 ms, so 0. For top at a rate of top the
  // answer is 1000 ms although top * 1000 does not fit; dividing a product saturated at top would
  // give 1 ms.
  const Allowance cases[] = {
      {0, 65536, milliseconds(0)},
      {65536, 65536, milliseconds(1000)},
      {32768, 65536, milliseconds(500)},
      {1, 65536, milliseconds(0)},
      {256ull << 20, 65536, milliseconds(4096 * 1000)},
      {100, 0, milliseconds(100'000)},  // no rate counts as one byte a second
      // 2^50 * 1000 / 65536 ms is the product that overflowed in nanoseconds.
      {1ull << 50, 65536, longest < milliseconds(17179869184000) ? longest
                                                                 : milliseconds(17179869184000)},
      {two_63, 65536, longest},
      {top, 65536, longest},
      {top, 1, longest},
      {top, top, milliseconds(1000)},
      {top - 1, top, milliseconds(999)},
      {two_63, two_63 + 1, milliseconds(999)},
  };
  for (const Allowance& c : cases)
    EXPECT_EQ(mail::time_for(c.bytes, c.rate).count(), c.time.count()) << c.bytes << " at " << c.rate;
}

TEST(Deadline, ALaterPointNeverPassesTheClocksEnd) {
  // Read once, so that the starting points and the expected results share the same instant.
  const Clock::time_point now = Clock::now();
  const Clock::time_point end = Clock::time_point::max();
  // A negative span moves nothing. From 999'999 ns before the end, 1 ms would pass it by 1 ns and
  // gives the end. The last two rows stay just inside the range and must come out exact, so that
  // saturation does not set in early.
  struct Case {
    Clock::time_point from;
    milliseconds by;
    Clock::time_point want;
  } cases[] = {
      {now, milliseconds(0), now},
      {now, milliseconds(-5), now},
      {now, milliseconds(1500), now + milliseconds(1500)},
      {now, longest, end},
      {now, milliseconds::max(), end},
      {now, mail::time_for(top, 1), end},
      {end, milliseconds(1), end},
      {end - std::chrono::nanoseconds(999'999), milliseconds(1), end},
      {end - milliseconds(2), milliseconds(1), end - milliseconds(1)},
      {Clock::time_point(), longest - milliseconds(1),
       Clock::time_point(std::chrono::duration_cast<Clock::duration>(longest - milliseconds(1)))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mail::later(c.from, c.by).time_since_epoch().count(),
              c.want.time_since_epoch().count())
        << c.by.count() << " ms";
}

}  // namespace
