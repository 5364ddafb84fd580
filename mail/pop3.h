// pop3.h -- a POP3 mailbox fetched: each message stored into a Maildir when
// asked, printed as decode prints it, and deleted from the server when asked.
#pragma once

#include <string>

#include "mail/outcome.h"
#include "mail/printer.h"

namespace mail {

struct Pop3Account {
  std::string host;
  int port = 110;
  int timeout_seconds = 60;
  std::string user;
  std::string password;  // never shown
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
