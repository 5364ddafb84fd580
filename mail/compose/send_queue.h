// send_queue.h -- the folder of messages kept to be sent later: each entry
// (queue_entry.h) stored whole or not at all (written under a name of its
// own, synced, named ID.mail, the folder synced), with what the tries to
// send it met beside it in ID.tries; a lock held by whoever sends or drops
// entries, so that no entry goes twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "mail/compose/queue_entry.h"
#include "mail/store/folder.h"

namespace mail {

// A time in microseconds since 1970, in UTC fields (the queue's names and
// its listing both show when an entry was queued).
struct UtcTime {
  int year = 1970;
  unsigned month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};
UtcTime utc_time(std::int64_t us);

struct QueuedItem {
  std::string id;
  std::int64_t size = -1;  // of the stored entry
  bool readable = false;   // false: `damage` says why it cannot be sent
  std::string damage;
  QueueEntry entry;
  int attempts = 0;
  std::string last_error;
};

class SendQueue {
 public:
  // The queue at `path`, its folder made 0700 when missing (its parent must
  // be there).
  bool open(const std::string& path, std::string& error);
  const std::string& path() const { return folder_.path(); }

  // Stores the entry, on disk before it returns; `id` names it.
  bool add(const QueueEntry& entry, std::string& id, std::string& error);
  // Every entry, oldest first; those that cannot be read with the reason.
  bool list(std::vector<QueuedItem>& into, std::string& error) const;
  // Removes the entry and its tries, on disk before it returns; false with
  // `missing` set when there is no such entry.
  bool remove(const std::string& id, bool& missing, std::string& error) const;
  // Counts a try that failed, with why.
  bool note_failure(const std::string& id, const std::string& why, std::string& error) const;
  // Holds the queue for sending or dropping, waiting up to `wait` for
  // another run that holds it.
  bool hold(platform::Lock& lock, std::chrono::milliseconds wait, std::string& error) const;

  // Removes what runs killed while writing left behind: temporary files
  // older than an hour (none of them an entry yet).
  void sweep() const;

  // Whether `id` has the form of an entry's name.
  static bool valid_id(const std::string& id);

 private:
  platform::Folder folder_;
};

}  // namespace mail
