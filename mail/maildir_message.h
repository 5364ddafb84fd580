// maildir_message.h -- one message written into a Maildir in pieces, as it
// comes from the server: under tmp/ until it is whole, then moved into
// new/; never in new/ half-written, and removed from tmp/ when dropped.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "mail/maildir.h"

namespace mail {

class MaildirMessage {
 public:
  MaildirMessage() = default;
  MaildirMessage(const MaildirMessage&) = delete;
  MaildirMessage& operator=(const MaildirMessage&) = delete;
  ~MaildirMessage() { drop(); }

  // Starts a message under `box`'s tmp/; false with `error` set.
  bool begin(const Maildir& box, std::string& error);
  bool write(std::string_view bytes);
  // Moves the whole message into new/; false with `error` set (and the
  // message dropped). `path` is where it is then.
  bool finish(std::string& path, std::string& error);
  // Throws away a message begun and not finished.
  void drop();
  // Why the last write failed.
  const std::string& why() const { return why_; }

 private:
  std::FILE* file_ = nullptr;
  std::string temp_, final_;
  std::string why_;
};

}  // namespace mail
