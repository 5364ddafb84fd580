// mbox.h -- messages appended to an mbox file in mboxrd form, as mutt reads
// it: each under the file's locks (see mailbox_file.h), quoted (see
// mboxrd.h), and on disk before its commit returns, so that the server's
// copy may then go. A message given up (or whose commit failed) is cut away
// again, so that the mbox never holds part of one.
//
//   Mbox box;  box.open(path, error);
//   MboxDelivery d;  box.begin(d, sender, error);
//   d.write(bytes, error); ...   // LF line ends, as a Maildir gets them
//   d.commit(error);
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "mail/store/mailbox_file.h"
#include "mail/store/mboxrd.h"

namespace mail {

class Mbox;

class MboxDelivery {
 public:
  MboxDelivery() = default;
  ~MboxDelivery() { abort(); }
  MboxDelivery(const MboxDelivery&) = delete;
  MboxDelivery& operator=(const MboxDelivery&) = delete;

  bool write(std::string_view bytes, std::string& error);
  // The rest written, the file synced, the locks let go: once this returns
  // true the message survives a crash or a power cut.
  bool commit(std::string& error);
  // Cuts the file back to where the message began, and lets go.
  void abort();
  // Where in the file it begins.
  std::int64_t start() const { return start_; }

 private:
  friend class Mbox;
  bool flush(std::string& error);
  platform::MailboxFile* file_ = nullptr;
  std::int64_t start_ = 0;
  MboxrdQuoter quoter_{[this](std::string_view b) {
    pending_.append(b);
    return true;
  }};
  std::string pending_;
  bool active_ = false;
};

class Mbox {
 public:
  // Opens the file, made 0600 when missing.
  bool open(const std::string& path, std::string& error);
  const std::string& path() const { return file_.path(); }
  // How long begin waits for another program's locks.
  void set_lock_wait(std::chrono::milliseconds wait) { lock_wait_ = wait; }

  // Takes the locks and writes the separator line: "From SENDER" and now.
  bool begin(MboxDelivery& delivery, std::string_view sender, std::string& error);
  // A message begun at `start` by a run that stopped before confirming it:
  // cut away when nothing follows it (it is fetched again), else left with
  // `warning` naming it. False with `error` when the mbox cannot be read.
  bool take_back(std::int64_t start, std::string& warning, std::string& error);

 private:
  platform::MailboxFile file_;
  std::chrono::milliseconds lock_wait_{10'000};
};

}  // namespace mail
