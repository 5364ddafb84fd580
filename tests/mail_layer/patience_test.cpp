// The time a large reply is allowed: a second for each 64 KiB, counted in
// milliseconds, from any deadline and for any size without overflowing the
// clock (the sanitizers' build would catch a signed overflow).
#include "mail/net/patience.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using mail::Clock;
using std::chrono::milliseconds;

TEST(Patience, ASecondForEach64KiB) {
  const Clock::time_point from = Clock::now();
  const struct {
    std::uint64_t bytes;
    milliseconds more;
  } rows[] = {
      {0, milliseconds(0)},
      {65, milliseconds(0)},  // less than a millisecond's worth
      {66, milliseconds(1)},
      {65535, milliseconds(999)},
      {65536, milliseconds(1000)},
      {10 * 65536 + 32768, milliseconds(10500)},
      {std::uint64_t{1} << 40, milliseconds((std::int64_t{1} << 24) * 1000)},  // 1 TiB: 194 days
  };
  for (const auto& row : rows)
    EXPECT_EQ(mail::allow_for_size(from, row.bytes) - from, row.more) << row.bytes;
}

TEST(Patience, SizesBeyondTheClockEndAtItsLastTimePoint) {
  const Clock::time_point last = Clock::time_point::max();
  const Clock::time_point now = Clock::now();
  const struct {
    Clock::time_point from;
    std::uint64_t bytes;
  } rows[] = {
      {now, ~std::uint64_t{0}},
      {now, std::uint64_t{1} << 63},
      {now + Clock::duration(std::int64_t{1} << 62), std::uint64_t{1} << 55},
      {last, 65536},
      {last, ~std::uint64_t{0}},
      {Clock::time_point::min(), ~std::uint64_t{0}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(mail::allow_for_size(row.from, row.bytes), last) << row.bytes;
  EXPECT_EQ(mail::allow_for_size(last, 0), last);
}

TEST(Patience, EachWaitAndAReplyWithinFiveOfThem) {
  const mail::Patience p = mail::Patience::of_wait(std::chrono::seconds(60));
  EXPECT_EQ(p.wait, milliseconds(60'000));
  EXPECT_EQ(p.reply, milliseconds(300'000));
  EXPECT_EQ(mail::Patience::of_wait(milliseconds(300)).reply, milliseconds(1500));
}

}  // namespace
