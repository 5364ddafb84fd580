// deadline.h -- points in time that no announced size can push past the
// clock's end: every allowance saturates instead of overflowing.
#pragma once

#include <chrono>
#include <cstdint>

namespace mail {

using Clock = std::chrono::steady_clock;

// The time that `bytes` may take at `bytes_per_second` (at least 1), in
// milliseconds; at most what the clock can still count.
std::chrono::milliseconds time_for(std::uint64_t bytes, std::uint64_t bytes_per_second);

// `from` and `by` later; the clock's last point when that lies beyond it. A
// negative `by` counts as none.
Clock::time_point later(Clock::time_point from, std::chrono::milliseconds by);

}  // namespace mail
