// delivery_stores.h -- a fetch's messages delivered elsewhere than into a
// Maildir: appended to an mbox (mboxrd, as mutt reads it), or handed to a
// command one at a time (as to procmail). Each keeps its record of UIDs so
// that no message is delivered twice:
//
//   mbox FILE:    FILE.tegamix-uids beside it; a message that a stopped run
//                 left unconfirmed is cut away again and fetched once more;
//   command:      the record in `record_folder`; a message counts once the
//                 command exited 0 (a stop between its exit and the record's
//                 line delivers it again: a command's work cannot be undone).
#pragma once

#include <chrono>
#include <string>

#include "mail/core/diagnostics.h"
#include "mail/fetch/fetch_context.h"

namespace mail {

OpenStore mbox_at(const std::string& path, Diagnostics& diagnostics);

OpenStore command_at(const std::string& command, std::chrono::milliseconds limit,
                     const std::string& record_folder);

}  // namespace mail
