// io_timeout.cpp -- initial values, set by the loader's image: loading runs
// no code of ours.
#include "net/io_timeout.h"

namespace tegamix::net {

constinit std::atomic<std::int32_t> iotimeout{60};

namespace {
constinit std::atomic<std::int32_t> test_wait_ms{-1};
}  // namespace

WaitTime call_wait() noexcept {
  const std::int32_t test_ms = test_wait_ms.load(std::memory_order_relaxed);
  if (test_ms >= 0) return WaitTime{test_ms};
  // At most 300 s after any opensock; the clamp keeps a stray value from
  // overflowing the milliseconds.
  std::int32_t seconds = iotimeout.load(std::memory_order_relaxed);
  if (seconds < 0) seconds = 0;
  if (seconds > 2'000'000) seconds = 2'000'000;
  return WaitTime{seconds * 1000};
}

namespace testing {
void set_wait_milliseconds(std::int32_t ms) noexcept {
  test_wait_ms.store(ms < 0 ? -1 : ms, std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace tegamix::net
