// stop_signals.h -- a request to stop, from SIGTERM or SIGINT (Ctrl-C), or on
// Windows Ctrl-C, Ctrl-Break and the console closing: the first asks a
// fetch to end between messages; a second ends the tool at once (the stores
// hold no half message even then).
#pragma once

#include <chrono>

namespace cli {

// From now on the signals ask to stop.
void catch_stop_signals();
bool stop_requested();
// Waits `time`, or less when a stop is asked for; true when it was.
bool wait_unless_stopped(std::chrono::milliseconds time);

}  // namespace cli
