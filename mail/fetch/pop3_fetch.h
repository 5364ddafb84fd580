// pop3_fetch.h -- a POP3 mailbox fetched: each message streamed into a
// Maildir (durably, its UID recorded) when asked, printed as decode prints
// it, and deleted from the server only once it is stored or printed whole.
#pragma once

#include <cstdint>
#include <string>

#include "mail/core/outcome.h"
#include "mail/fetch/fetch_context.h"

namespace mail {

struct Pop3Account {
  ServerSettings server;  // STLS as its security asks
  std::string user;
  std::string password;  // never shown; AUTH PLAIN when offered, else USER and PASS
};

struct FetchOptions {
  std::string maildir;         // stored here when not empty
  bool remove = false;         // DELE each message once it is stored and printed
  bool all = false;            // fetch the messages stored before too
  std::uint64_t max_size = 0;  // larger messages are left on the server; 0: 256 MiB
  PrintOptions print;
  std::string label;  // names the server in the messages ("HOST:PORT")
};

// Over the network, into the Maildir the options name.
Outcome pop3_fetch(const Pop3Account& account, const FetchOptions& options, Output& out,
                   PrintReport& report, Diagnostics& diagnostics);
// Over what `context` gives (`options.maildir` unused).
Outcome pop3_fetch(const Pop3Account& account, const FetchOptions& options, FetchContext& context);

}  // namespace mail
