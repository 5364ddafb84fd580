// mailbox_file.h -- an mbox file that one writer at a time appends to, with
// the locks mail readers (mutt, mail, procmail) take: a lock on the file
// itself (fcntl on POSIX systems, LockFileEx on Windows) and a FILE.lock
// beside it, made exclusively and removed again. One backend per platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace mail::platform {

class MailboxFile {
 public:
  MailboxFile() = default;
  ~MailboxFile();
  MailboxFile(const MailboxFile&) = delete;
  MailboxFile& operator=(const MailboxFile&) = delete;

  // Opens the file (made 0600 when missing, never through a link).
  bool open(const std::string& path, std::string& error);
  // Takes both locks, trying again until `wait` has passed while another
  // holds one; false with `error` naming the one held.
  bool lock(std::chrono::milliseconds wait, std::string& error);
  // Removes FILE.lock and lets go of the file.
  void unlock();
  // Where the file ends now, or -1.
  std::int64_t size() const;
  // Its last byte; -1 when it is empty or cannot be read.
  int last_byte() const;
  // Up to `size` bytes from `at`; false when they cannot be read.
  bool read_at(std::int64_t at, std::size_t size, std::string& into) const;
  bool append(std::string_view bytes, std::string& error);
  // Puts what was appended on disk.
  bool sync(std::string& error);
  // Cuts the file back to `size` bytes, on disk: a message written in part
  // is taken away again.
  bool truncate(std::int64_t size, std::string& error);
  void close();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::intptr_t handle_ = -1;
  bool locked_ = false, dotlocked_ = false;
};

}  // namespace mail::platform
