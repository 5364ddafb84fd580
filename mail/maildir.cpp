/*
 * Stores messages as files that appear in new/ only once whole. open() makes the directories and
 * remembers the folder, so it must succeed before store(), which writes under tmp/ and then
 * renames.
 */
#include "mail/maildir.h"

#include <cstdio>
#include <ctime>

#include "mail/platform.h"

namespace mail {
namespace {

// A name for a new Maildir file: time, process, counter and host.
std::string unique_name() {
  static unsigned counter = 0;
  std::string host;
  // Separators in the host name would change the path, so each becomes "_".
  for (char c : platform::host_name()) host += (c == '/' || c == ':' || c == '\\') ? '_' : c;
  return std::to_string(static_cast<long long>(std::time(nullptr))) + ".P" +
         std::to_string(platform::process_id()) + "Q" + std::to_string(++counter) + "." + host;
}

}  // namespace

bool Maildir::open(const std::string& folder, std::string& error) {
  const char sep = platform::path_separator();
  // The empty name comes first: the folder itself has to exist before its subdirectories.
  for (const char* sub : {"", "tmp", "new", "cur"}) {
    const std::string d = *sub ? folder + sep + sub : folder;
    if (!platform::make_directory(d)) {
      error = "cannot create " + d;
      return false;
    }
  }
  folder_ = folder;
  return true;
}

bool Maildir::store(std::string_view message, std::string& error) {
  const char sep = platform::path_separator();
  const std::string name = unique_name();
  const std::string temp = folder_ + sep + "tmp" + sep + name;
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = "cannot create " + temp;
    return false;
  }
  const bool wrote = std::fwrite(message.data(), 1, message.size(), f) == message.size();
  // fclose() is called first, so the file is closed even after a short write, and a failed flush
  // is caught too.
  if (std::fclose(f) != 0 || !wrote) {
    platform::remove_file(temp);
    error = "writing " + temp + " failed";
    return false;
  }
  if (!platform::rename_new(temp, folder_ + sep + "new" + sep + name)) {
    platform::remove_file(temp);
    error = "cannot move the message into " + folder_ + sep + "new";
    return false;
  }
  return true;
}

}  // namespace mail
