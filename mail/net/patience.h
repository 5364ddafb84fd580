// patience.h -- how long a conversation with a server waits, and the one
// rule for the time that a large reply is allowed beyond it.
#pragma once

#include <chrono>
#include <cstdint>

namespace mail {

using Clock = std::chrono::steady_clock;

// Every single wait at most `wait`, and every reply whole within `reply`, so
// that a server that trickles bytes cannot hold the tool longer than that.
struct Patience {
  std::chrono::milliseconds wait{60'000};
  std::chrono::milliseconds reply{300'000};

  // Each wait `wait`, a reply within five of them.
  static Patience of_wait(std::chrono::milliseconds each) { return {each, each * 5}; }
  Clock::time_point reply_deadline() const { return Clock::now() + reply; }
};

// `deadline` put off by a second for each 64 KiB of `bytes` (counted in
// milliseconds): a large message over a slow line is not cut off, while a
// server that trickles bytes still is. Any size, up to 2^64 - 1, gives a
// time point; past the clock's last one it is that last one.
Clock::time_point allow_for_size(Clock::time_point deadline, std::uint64_t bytes);

}  // namespace mail
