// fetch_context.h -- what a fetch session runs with, given by its caller:
// where connections come from, where messages are stored, where they are
// printed, and where problems are told.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mail/core/diagnostics.h"
#include "mail/core/output.h"
#include "mail/fetch/message_store.h"
#include "mail/mime/printer.h"
#include "mail/net/secure_connection.h"

namespace mail {

// Opens the store for a mailbox's record key (empty: keep no record); null
// with `error` when it cannot be.
using OpenStore =
    std::function<std::unique_ptr<MessageStore>(const std::string& key, std::string& error)>;

struct FetchContext {
  Connector& connector;
  OpenStore open_store;  // empty when nothing is stored
  Output& out;
  PrintReport& report;
  Diagnostics& diagnostics;
  // True once the user asked the run to end (SIGTERM, Ctrl-C): it then ends
  // between messages, never inside a store, as a run that fetched all.
  std::function<bool()> stopping = {};

  bool stop_asked() const { return stopping && stopping(); }
};

// The most one message may take unless --max-size says otherwise: one the
// server lists as larger is left there, one that comes larger is refused,
// and no message buys more time than this size needs.
constexpr std::uint64_t default_largest_message = 256ull << 20;
inline std::uint64_t largest_message(std::uint64_t max_size) {
  return max_size ? max_size : default_largest_message;
}
// Why such a message is left on the server, for a warning.
inline std::string larger_than(std::uint64_t max_size) {
  return max_size ? "more than --max-size"
                  : "more than the " + std::to_string(default_largest_message >> 20) +
                        " MiB taken unless --max-size says more";
}

// The Maildir at `folder`, or nothing stored when it is empty.
OpenStore maildir_at(const std::string& folder);

}  // namespace mail
