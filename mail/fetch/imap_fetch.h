// imap_fetch.h -- an IMAP folder fetched: the messages not yet stored are
// stored into a Maildir as they come (recorded there by UIDVALIDITY and
// UID), printed as decode prints them, and, when asked, deleted from the
// server once stored; and the list of a server's folders.
#pragma once

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "mail/core/outcome.h"
#include "mail/fetch/fetch_context.h"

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
  std::uint64_t max_size = 0;    // larger messages are left on the server; 0: 256 MiB
  PrintOptions print;
  std::string label;  // names the server in the messages ("HOST:PORT")
};

// Over the network, into the Maildir the options name.
Outcome imap_fetch(const ImapAccount& account, const ImapFetchOptions& options, Output& out,
                   PrintReport& report, Diagnostics& diagnostics);
// Over what `context` gives (`options.maildir` unused).
Outcome imap_fetch(const ImapAccount& account, const ImapFetchOptions& options,
                   FetchContext& context);

// The server's folders, their names in UTF-8; a name that is not modified
// UTF-7 comes as the server spelt it, with a warning. `label` names the
// server in what is told.
Outcome imap_folders(const ImapAccount& account, const std::string& label, Diagnostics& diagnostics,
                     std::vector<std::string>& names, Connector& connector = network());

// What a watch of one folder calls: each at least once a second while it
// waits; false from any of them ends the watch.
struct FolderWatching {
  std::function<bool()> keep_waiting;
  // Once the folder is selected, before the first IDLE: what came before
  // this moment is for the caller to fetch.
  std::function<bool()> selected;
  // Each time the server tells of a new message.
  std::function<bool()> changed;
};

// Stays on the folder with IDLE (RFC 2177) on one connection, ended and
// begun again before the server's 29 minutes and after each new message,
// until a callback says no more (done) or the connection fails. `offered`
// is false when the server has no IDLE (nothing was waited for: the caller
// polls). Each wait for a word of the server lasts at most a second, so
// that `keep_waiting` is heard.
Outcome imap_watch(const ImapAccount& account, const ImapFetchOptions& options,
                   const FolderWatching& calls, Diagnostics& diagnostics, bool& offered,
                   Connector& connector = network());

// A folder as a fetch of several takes it.
struct FolderName {
  std::string utf8;    // as tegamix folders shows it
  char delimiter = 0;  // the server's hierarchy delimiter, 0 for none
  bool subscribed = false;
  bool selectable = true;
};

// Every folder (LIST), each marked whether it is subscribed (LSUB).
Outcome imap_folder_list(const ImapAccount& account, const std::string& label,
                         Diagnostics& diagnostics, std::vector<FolderName>& folders,
                         Connector& connector = network());

}  // namespace mail
