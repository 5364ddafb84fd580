// stop_signals.cpp (POSIX) -- SIGTERM and SIGINT set a flag and wake the
// waits through a pipe; the second one takes the default action.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "stop_signals.h"

namespace cli {
namespace {

std::atomic<bool> asked{false};
int wake[2] = {-1, -1};

extern "C" void on_stop(int sig) {
  // exchange gives the old value, so only the first signal passes on to the pipe. The signal is
  // blocked while its handler runs, so the one raised here takes effect on return.
  if (asked.exchange(true)) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char c = 1;
  if (wake[1] >= 0) (void)!::write(wake[1], &c, 1);
  errno = saved;
}

}  // namespace

void catch_stop_signals() {
  // A second call keeps the first pipe. Without a pipe, the waits still see the flag, at the
  // latest when their slice of one second ends.
  if (wake[0] < 0 && ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  struct sigaction a {};
  a.sa_handler = on_stop;
  sigemptyset(&a.sa_mask);
  a.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &a, nullptr);
  ::sigaction(SIGINT, &a, nullptr);
}

bool stop_requested() { return asked.load(); }

// True when a stop was asked for, false when the time ran out. The byte in the pipe is not read
// out, so later polls return at once too.
bool wait_unless_stopped(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (!asked.load()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{wake[0], POLLIN, 0};
    ::poll(&p, wake[0] >= 0 ? 1 : 0, left > 1000 ? 1000 : static_cast<int>(left));
  }
  return true;
}

}  // namespace cli
