/*
 * Turns a byte count and a rate into a time allowance, and adds an allowance to a point in time,
 * stopping at the clock's limit instead of wrapping. Both functions share the bound longest:
 * time_for caps its result there, and later answers a span that long with the clock's last point.
 */
#include "mail/net/deadline.h"

#include <limits>

#include "mail/core/saturating.h"

namespace mail {
namespace {

// The longest span the clock can hold, in whole milliseconds.
constexpr std::chrono::milliseconds longest =
    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max());

}  // namespace

std::chrono::milliseconds time_for(std::uint64_t bytes, std::uint64_t bytes_per_second) {
  if (bytes_per_second == 0) bytes_per_second = 1;
  // Whole seconds first, then the rest in milliseconds: no product can wrap.
  const std::uint64_t seconds = bytes / bytes_per_second;
  const std::uint64_t left = bytes % bytes_per_second;
  // 2500 bytes at 1000 a second give 2 seconds and 500 left, so rest is 500 and the sum 2500 ms.
  // When left is too large to multiply by 1000, the rate is divided instead; the added 1 keeps
  // that divisor above zero.
  const std::uint64_t rest = left <= most_bytes / 1000 ? left * 1000 / bytes_per_second
                                                       : left / (bytes_per_second / 1000 + 1);
  const std::uint64_t ms = saturating_add(saturating_mul(seconds, 1000), rest);
  const auto most = static_cast<std::uint64_t>(longest.count());
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms < most ? ms : most));
}

Clock::time_point later(Clock::time_point from, std::chrono::milliseconds by) {
  if (by.count() <= 0) return from;
  if (by >= longest) return Clock::time_point::max();
  const Clock::duration step = std::chrono::duration_cast<Clock::duration>(by);
  // step is positive here, so taking it from the maximum cannot overflow, while adding it to from
  // first could.
  if (from.time_since_epoch() > Clock::duration::max() - step) return Clock::time_point::max();
  return from + step;
}

}  // namespace mail
