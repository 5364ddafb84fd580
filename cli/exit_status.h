// exit_status.h -- the one table of exit statuses: each number means the
// same for every command (the manual's EXIT STATUS lists it), and what a
// conversation's outcome makes of them.
#pragma once

#include "mail/core/outcome.h"

namespace cli {

enum ExitStatus : int {
  exit_ok = 0,
  exit_usage = 1,
  exit_local = 2,           // a file could not be read or written, or the output failed
  exit_no_connection = 3,   // unknown host, connection refused, or no route
  exit_refused = 4,         // the server refused (5xx, -ERR)
  exit_failed_for_now = 5,  // the server failed for now (4xx)
  exit_broken = 6,          // the conversation broke off: no reply in time, closed or failed,
                            // a reply that is none or too long; an upload ended early
  exit_not_deleted = 7,     // fetch: all stored, but the server kept what was to be deleted
  exit_broken_message = 8,  // decode: a message was broken or held text it could not decode
};

inline int exit_status(mail::Outcome outcome) {
  switch (outcome) {
    case mail::Outcome::done:
      return exit_ok;
    case mail::Outcome::local_error:
      return exit_local;
    case mail::Outcome::no_connection:
      return exit_no_connection;
    case mail::Outcome::refused:
      return exit_refused;
    case mail::Outcome::failed_for_now:
      return exit_failed_for_now;
    case mail::Outcome::broken:
      return exit_broken;
    case mail::Outcome::not_deleted:
      return exit_not_deleted;
  }
  return exit_broken;
}

}  // namespace cli
