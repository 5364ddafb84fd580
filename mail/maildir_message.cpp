/*
 * Streams one mail message to disk under a single unique name, used for both its tmp and its new
 * path. begin() opens the file, write() appends to it, and finish() closes and renames it. The
 * open handle file_ marks a message in progress: without it write() and finish() refuse and drop()
 * does nothing. A failed write stays in why_, so finish() deletes the file even if later writes
 * succeed.
 */
#include "mail/maildir_message.h"

#include <ctime>

#include "mail/platform.h"

namespace mail {
namespace {

// Time, process, a counter of this process's own and host; "I" keeps the
// names apart from those of whole messages stored in the same second.
std::string unique_name() {
  static unsigned counter = 0;
  std::string host;
  // A slash would split the name into directories, and a colon introduces the flags in a Maildir
  // file name.
  for (char c : platform::host_name()) host += (c == '/' || c == ':' || c == '\\') ? '_' : c;
  return std::to_string(static_cast<long long>(std::time(nullptr))) + ".P" +
         std::to_string(platform::process_id()) + "I" + std::to_string(++counter) + "." + host;
}

}  // namespace

bool MaildirMessage::begin(const Maildir& box, std::string& error) {
  drop();
  const char sep = platform::path_separator();
  const std::string name = unique_name();
  temp_ = box.folder() + sep + "tmp" + sep + name;
  final_ = box.folder() + sep + "new" + sep + name;
  if (platform::exists(temp_)) {
    error = "a file of that name is already in tmp: " + temp_;
    return false;
  }
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) {
    error = "cannot create " + temp_;
    return false;
  }
  why_.clear();
  return true;
}

bool MaildirMessage::write(std::string_view bytes) {
  if (!file_) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return true;
  why_ = "writing " + temp_ + " failed";
  return false;
}

bool MaildirMessage::finish(std::string& path, std::string& error) {
  if (!file_) {
    error = "no message begun";
    return false;
  }
  // fclose flushes what stdio still buffers, so a full disk may show only here.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed || !why_.empty()) {
    error = why_.empty() ? "writing " + temp_ + " failed" : why_;
    platform::remove_file(temp_);
    return false;
  }
  if (!platform::rename_new(temp_, final_)) {
    error = "cannot move the message into " + final_;
    platform::remove_file(temp_);
    return false;
  }
  path = final_;
  return true;
}

void MaildirMessage::drop() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  platform::remove_file(temp_);
}

}  // namespace mail
