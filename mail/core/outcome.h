// outcome.h -- how a conversation with a server ended; the command turns it
// into its exit status.
#pragma once

namespace mail {

enum class Outcome {
  done,
  local_error,     // a file could not be read or written
  no_connection,   // no connection could be made
  refused,         // the server refused (5xx, -ERR, NO/BAD)
  failed_for_now,  // the server failed for now (4xx)
  broken,       // the conversation broke off: no reply in time, closed, or no reply of the protocol
  not_deleted,  // every message stored, but the server did not commit the deletions asked for
};

}  // namespace mail
