// pop3.h -- a POP3 mailbox fetched: each message stored into a Maildir when
// asked, printed as decode prints it, and deleted from the server when asked.
#pragma once

#include <string>

#include "mail/outcome.h"
#include "mail/printer.h"
#include "mail/secure_connection.h"

namespace mail {

struct Pop3Account {
  ServerSettings server;  // STLS as its security asks
  std::string user;
  std::string password;  // never shown; AUTH PLAIN when offered, else USER and PASS
};

struct FetchOptions {
  std::string maildir;  // stored here when not empty
  bool remove = false;  // DELE each message once it is stored and printed
  PrintOptions print;
  std::string label;  // names the server in the messages ("HOST:PORT")
};

Outcome pop3_fetch(const Pop3Account& account, const FetchOptions& options, Output& out,
                   PrintReport& report);

}  // namespace mail
