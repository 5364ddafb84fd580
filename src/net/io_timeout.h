// io_timeout.h -- how long every readiness wait of one socket call lasts.
#pragma once

#include <atomic>
#include <cstdint>

namespace tegamix::net {

// Seconds that every readiness wait of the socket functions lasts: 60 when
// the library is loaded, 30 to 300 once a connection has set it. Each
// sending, receiving or upload call reads it once, at its start.
extern std::atomic<std::int32_t> iotimeout;

// The length of each readiness wait of one call.
struct WaitTime {
  std::int32_t milliseconds;
};

// Read once when a socket call starts: iotimeout in milliseconds, or the
// tests' short wait when one is set.
WaitTime call_wait() noexcept;

namespace testing {
// Makes every call wait ms milliseconds instead of iotimeout seconds; a
// negative value turns this off. Tests only: the library never calls it.
void set_wait_milliseconds(std::int32_t ms) noexcept;
}  // namespace testing

}  // namespace tegamix::net
