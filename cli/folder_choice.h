// folder_choice.h -- the IMAP folders a fetch takes: --folder (repeated),
// --all-folders (the subscribed ones) or --every-folder; each of
// several into its own Maildir++ subfolder, DIR/.Name (the hierarchy's
// delimiter made "."; INBOX into DIR itself), or with --maildir-per-folder
// a Maildir of its own in a tree, DIR/Work/Projects; each with its own
// record.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mail/fetch/fetch_context.h"
#include "mail/fetch/imap_fetch.h"
#include "options.h"

namespace cli {

struct FolderChoice {
  std::vector<std::string> named;  // UTF-8 once settled
  bool subscribed = false, every = false;
  bool tree = false;  // --maildir-per-folder

  bool take(Arguments& args);
  bool given() const { return !named.empty() || subscribed || every; }
  // Whether the folders go below the target (a tree even for one folder).
  bool several() const { return named.size() > 1 || subscribed || every || tree; }
};

// Each folder fetched in turn, with the store for its subfolder (or the one
// mbox or command); the first outcome that is not done, else done. A stop
// asked for ends it between folders too. With `only` not empty, only the
// folders it names; `taken`, when given, gets every folder chosen.
mail::Outcome fetch_folders(const mail::ImapAccount& account, const mail::ImapFetchOptions& options,
                            const FolderChoice& choice, mail::FetchContext& context,
                            const std::function<mail::OpenStore(const std::string&)>& store_for,
                            const std::set<std::string>& only = {},
                            std::vector<std::string>* taken = nullptr);

}  // namespace cli
