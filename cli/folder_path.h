// folder_path.h -- where an IMAP folder of several is stored under the
// target Maildir: a Maildir++ subfolder (DIR/.Work.Projects) or, with
// --maildir-per-folder, a Maildir of its own in a tree (DIR/Work/Projects).
// INBOX is the target itself either way. No name the server gives can
// lead out of the target.
#pragma once

#include <string>

namespace cli {

// The Maildir++ subfolder of `maildir` for a folder; `maildir` for INBOX.
std::string subfolder(const std::string& maildir, const std::string& utf8, char delimiter);

// The Maildir in a tree under `maildir` for a folder, each level of the
// hierarchy (parted by `delimiter`, 0 for none) a folder of its own; a level
// is made a name every system can hold (as on Windows, also elsewhere, so
// that the tree can be copied there): no "." or "..", nothing empty, no
// device name, none of the characters Windows forbids, and none that a
// Maildir holds itself (cur, new, tmp, the record's files). `maildir` for
// INBOX.
std::string folder_tree(const std::string& maildir, const std::string& utf8, char delimiter);

}  // namespace cli
