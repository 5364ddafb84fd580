// imap_fetch.h -- an IMAP folder fetched: the messages not yet stored are
// stored into a Maildir as they come (recorded there by UIDVALIDITY and
// UID), printed as decode prints them, and, when asked, deleted from the
// server once stored; and the list of a server's folders.
#pragma once

#include <string>
#include <vector>

#include "mail/core/outcome.h"
#include "mail/core/output.h"
#include "mail/mime/printer.h"
#include "mail/net/secure_connection.h"

namespace mail {

struct ImapAccount {
  ServerSettings server;  // STARTTLS as its security asks
  std::string user;
  std::string password;  // never shown; AUTHENTICATE PLAIN when offered, else LOGIN
};

struct ImapFetchOptions {
  std::string folder = "INBOX";  // UTF-8
  std::string maildir;           // stored and recorded here when not empty
  bool remove = false;           // \Deleted and expunged once stored (needs `maildir`)
  bool all = false;              // also the messages recorded as stored
  PrintOptions print;
  std::string label;  // names the server in the messages ("HOST:PORT")
};

Outcome imap_fetch(const ImapAccount& account, const ImapFetchOptions& options, Output& out,
                   PrintReport& report);

// The server's folders, their names in UTF-8; a name that is not modified
// UTF-7 comes as the server spelt it, with a warning. Failures and warnings
// go to standard error, starting with `who`.
Outcome imap_folders(const ImapAccount& account, const std::string& label, const char* who,
                     std::vector<std::string>& names);

}  // namespace mail
