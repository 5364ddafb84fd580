// retry_wait.h -- the growing waits of a watch after failures, so that a
// server that is down is not hammered.
#pragma once

#include <algorithm>
#include <chrono>

namespace cli {

// The wait after the failure that follows `failures` others in a row:
// `first`, doubled for each of them, never past `longest`.
template <class Duration>
Duration retry_wait(Duration first, Duration longest, int failures) {
  Duration wait = first;
  for (int i = 0; i < failures && wait < longest; ++i) wait *= 2;
  return std::min(wait, longest);
}

}  // namespace cli
