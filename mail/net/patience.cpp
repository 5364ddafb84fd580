#include "mail/net/patience.h"

namespace mail {

Clock::time_point allow_for_size(Clock::time_point deadline, std::uint64_t bytes) {
  // 1000 ms per 65536 bytes, split so that no step overflows: at most
  // about 2^58 ms, far more than the clock holds.
  constexpr std::uint64_t per = 65536;
  const std::uint64_t ms = bytes / per * 1000 + bytes % per * 1000 / per;
  // What is left of the clock after `deadline`, in whole milliseconds.
  const Clock::time_point last = Clock::time_point::max();
  const Clock::duration left =
      deadline.time_since_epoch().count() < 0 ? last.time_since_epoch() : last - deadline;
  const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  if (ms >= static_cast<std::uint64_t>(left_ms)) return last;
  return deadline + std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

}  // namespace mail
