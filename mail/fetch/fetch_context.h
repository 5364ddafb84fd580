// fetch_context.h -- what a fetch session runs with, given by its caller:
// where connections come from, where messages are stored, where they are
// printed, and where problems are told.
#pragma once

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

// The Maildir at `folder`, or nothing stored when it is empty.
OpenStore maildir_at(const std::string& folder);

}  // namespace mail
