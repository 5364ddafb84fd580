// delivery_record.h -- the UIDs delivered somewhere other than a Maildir (an
// mbox, a command), per mailbox key, so that no message is delivered twice:
// a record file rewritten whole and atomically, and a journal beside it
// whose lines are each synced before the step they stand for. A message
// begun ("b START": where in the mbox it starts) and not confirmed ("d KEY
// UID START") by a run that stopped is handed back at the next open, for
// the caller to take away what it may have written of it.
//
// One record is open at a time (NAME.lock holds it while it lives).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mail/store/folder.h"

namespace mail {

class DeliveryRecord {
 public:
  // The record NAME (and NAME.journal, NAME.lock) in `folder` (made 0700
  // when missing). Refused when another holds it.
  bool open(const std::string& folder, const std::string& name, const std::string& key,
            std::string& error);
  // Where the messages begun and never confirmed start, from the journal.
  const std::vector<std::int64_t>& unconfirmed() const { return unconfirmed_; }

  bool has(const std::string& uid) const;
  std::set<std::string> uids() const;
  void keep_only(const std::set<std::string>& present);

  // Journals a message begun at `start` (synced before a byte of it is
  // written).
  bool begin(std::int64_t start, std::string& error);
  // Journals it delivered (synced) and records its UID; `start` as begun, or
  // -1 where nothing was begun (a command).
  bool done(const std::string& uid, std::int64_t start, std::string& error);
  // Writes the record whole and atomically and empties the journal.
  bool save(std::string& error);

 private:
  bool journal(const std::string& line, std::string& error);
  platform::Folder folder_;
  std::string name_, key_;
  std::map<std::string, std::set<std::string>> uids_;
  std::vector<std::int64_t> unconfirmed_;
  platform::Lock lock_;
  platform::AppendFile journal_;
  bool journal_open_ = false;
};

}  // namespace mail
