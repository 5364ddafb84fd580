// message_store.h -- where a fetch keeps the messages it stores, and the
// UIDs of those it stored before: a Maildir with its record, or memory in
// the tests. Each message is begun, written as it comes, then committed
// (durably, its UID recorded) or aborted.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "mail/store/maildir.h"

namespace mail {

class MessageStore {
 public:
  virtual ~MessageStore() = default;
  virtual bool begin(std::string& error) = 0;
  virtual bool write(std::string_view bytes, std::string& error) = 0;
  // The message came whole. It may wait for others of its batch: it
  // survives a crash, and counts in has() and uids(), once sync() (or save())
  // has returned true. An empty `uid` stores it without a record, at once.
  virtual bool commit(const std::string& uid, std::string& error) = 0;
  // Makes every message committed so far durable; before any deletion.
  virtual bool sync(std::string& error) = 0;
  virtual void abort() = 0;

  virtual bool has(std::string_view uid) const = 0;
  virtual std::set<std::string> uids() const = 0;
  // Forgets the UIDs `present` does not hold (the server has them no more);
  // an empty `present` proves nothing and changes nothing.
  virtual void keep_only(const std::set<std::string>& present) = 0;
  // Syncs, then writes the record, once at the end.
  virtual bool save(std::string& error) = 0;
};

// A Maildir and its UID record under `key` ("pop3 alice@host:110"); no
// record when `key` is empty (a server without UIDs). Null with `error`
// when the Maildir or its record cannot be opened.
std::unique_ptr<MessageStore> open_maildir_store(const std::string& folder, const std::string& key,
                                                 std::string& error);

}  // namespace mail
