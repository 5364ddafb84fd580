// source.h -- messages from a message file, an mbox file or a Maildir.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "mail/core/read_progress.h"

namespace mail {

// Calls `each` with every message of `path` and a label naming it: a
// Maildir folder (its cur/ and new/ files in name order), an mbox file (one
// that starts with "From "; split at each "From " line, the blank line
// before it dropped, and the one at the end when there are several
// messages, ">From " kept as stored), or one message. "-" is standard
// input. Returns false, with `error` set, when it cannot be read. Files are
// mapped, not read into memory: `raw` stays valid during the call of `each`
// only, and whoever reads it tells `progress` how far it has come, so that
// the pages behind may go back to the system.
bool for_each_message(const std::string& path,
                      const std::function<void(std::string_view raw, const std::string& label,
                                               const ReadProgress& progress)>& each,
                      std::string& error);

// Splits mbox text into its messages (without their "From " lines).
void split_mbox(std::string_view text,
                const std::function<void(std::string_view raw, std::size_t index)>& each);

}  // namespace mail
