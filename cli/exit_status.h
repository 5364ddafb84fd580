// exit_status.h -- the exit statuses of every command, and what a
// conversation's outcome makes of them.
#pragma once

#include "mail/outcome.h"

namespace cli {

enum ExitStatus : int {
  exit_ok = 0,
  exit_usage = 1,
  exit_local = 2,  // a file could not be read or written, or the output failed
  exit_no_connection = 3,
  exit_refused = 4,
  exit_failed_for_now = 5,
  exit_broken = 6,
};

inline int exit_status(mail::Outcome outcome) {
  switch (outcome) {
    case mail::Outcome::done: return exit_ok;
    case mail::Outcome::local_error: return exit_local;
    case mail::Outcome::no_connection: return exit_no_connection;
    case mail::Outcome::refused: return exit_refused;
    case mail::Outcome::failed_for_now: return exit_failed_for_now;
    case mail::Outcome::broken: return exit_broken;
  }
  return exit_broken;
}

}  // namespace cli
