// maildir.h -- messages stored into a Maildir, durably and exactly once:
// each is written under tmp/ in a file made exclusively (0600), synced,
// moved into new/, and new/ synced, before anyone may delete the server's
// copy; and a record in the Maildir keeps the UIDs of what has been stored
// from each mailbox, so that no message is stored twice.
//
//   Maildir box;  box.open(dir, error);
//   UidRecord record;  record.open(box, "pop3 alice@host:110", error);
//   if (!record.has(uid)) {
//     Delivery d;  box.begin(d, error);
//     d.write(bytes, error); ...            // as the bytes come
//     record.commit(d, uid, error);         // or d.commit(error) without a record
//   }
//   record.save(error);                     // once at the end
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mail/store/folder.h"

namespace mail {

class Maildir;

// One message on its way into a Maildir. Destroyed before its commit, it
// leaves nothing behind.
class Delivery {
 public:
  bool write(std::string_view bytes, std::string& error);
  std::uint64_t size() const { return size_; }
  // The file's name in tmp/ now and in new/ once committed.
  const std::string& name() const { return file_.name(); }
  // Syncs the file, moves it into new/ and syncs new/: once this returns
  // true the message survives a crash or a power cut.
  bool commit(std::string& error);
  // Writes out what is held back and syncs the file; then moves it into new/
  // (new/ itself left for the caller to sync).
  bool sync_file(std::string& error) { return flush(error) && file_.sync(error); }
  bool publish(std::string& error);
  // Removes what was written.
  void abort() {
    pending_.clear();
    file_.discard();
  }

 private:
  friend class Maildir;
  friend class UidRecord;
  bool flush(std::string& error);
  Maildir* box_ = nullptr;
  platform::NewFile file_;
  std::string pending_;  // written in pieces of 64 KB, not line by line
  std::uint64_t size_ = 0;
};

class Maildir {
 public:
  // The folder and its tmp/, new/ and cur/ (made 0700 when missing); false
  // with `error` set when they cannot be.
  bool open(const std::string& folder, std::string& error);
  const std::string& folder() const { return root_.path(); }

  // Begins a message in tmp/.
  bool begin(Delivery& delivery, std::string& error);
  // Stores one whole message (begin, write, commit).
  bool store(std::string_view message, std::string& error);

  // Whether a message of this name is in new/, or in cur/ (where a reader
  // moves it, adding ":2," and its flags).
  bool holds(const std::string& name) const;

  platform::Folder& root() { return root_; }
  platform::Folder& tmp() { return tmp_; }
  platform::Folder& fresh() { return new_; }
  platform::Folder& cur() { return cur_; }

 private:
  platform::Folder root_, tmp_, new_, cur_;
};

// The UIDs already stored, per mailbox key, in two small files at the top of
// the Maildir: "tegamix-uids", rewritten whole and atomically, and a journal
// of the messages stored since, each line synced before its message moves
// into new/. A journal line counts only when its message reached new/ or
// cur/, so that a run stopped at any moment neither loses nor doubles one.
// One record is open in a Maildir at a time (a lock file, tegamix-uids.lock,
// holds it while the record lives): another, in this process or another,
// is refused.
// The key that names one mailbox of one server exactly, as no other server
// can share it: the protocol, the user, the host (in lower case) and the
// port, and for IMAP the folder as the server spells it. Each part is
// escaped, so that no two mailboxes give one key.
std::string mailbox_key(std::string_view protocol, std::string_view user, std::string_view host,
                        int port, std::string_view folder = {});

class UidRecord {
 public:
  // Reads the record (none yet is an empty one) and folds the journal in.
  bool open(Maildir& box, const std::string& key, std::string& error);
  bool has(std::string_view uid) const;
  std::size_t size() const;
  // This key's UIDs.
  std::set<std::string> uids() const;

  // Commits the delivery (as Delivery::commit) with its UID recorded.
  bool commit(Delivery& delivery, const std::string& uid, std::string& error);
  // Takes the written delivery to commit with the others of its batch: the
  // files synced together, their journal lines in one synced write, one sync
  // of new/. A message counts as stored (has(), uids()) only once its batch
  // is synced; a batch is synced when it is full, and by sync() and save().
  bool stage(std::unique_ptr<Delivery> delivery, const std::string& uid, std::string& error);
  // Commits the staged batch; false with every message of it not yet in new/
  // removed again.
  bool sync(std::string& error);
  // Forgets this key's UIDs that `present`, a whole listing of the
  // mailbox, does not hold: the server no longer has those messages. An
  // empty listing proves nothing (a glitch, another client in the middle of
  // an expunge) and changes nothing; a listing that failed or was cut short
  // must not be given at all.
  void keep_only(const std::set<std::string>& present);
  // Writes the record whole and atomically and empties the journal.
  bool save(std::string& error);

 private:
  Maildir* box_ = nullptr;
  std::string key_;
  std::map<std::string, std::set<std::string>> uids_;  // by key
  platform::Lock lock_;
  platform::AppendFile journal_;
  bool journal_open_ = false;
  struct Staged {
    std::unique_ptr<Delivery> delivery;
    std::string uid;
  };
  std::vector<Staged> staged_;
  std::uint64_t staged_bytes_ = 0;
  bool open_journal(std::string& error);
};

}  // namespace mail
