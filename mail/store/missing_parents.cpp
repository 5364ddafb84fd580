/*
 * Walks a path from its top and makes each folder above the last part that does not exist,
 * stopping at the first that is a file or cannot be made; folders made before that stay.
 */
#include "mail/store/missing_parents.h"

#include "mail/core/platform.h"
#include "mail/store/folder.h"

namespace mail {

bool make_missing_parents(const std::string& path, std::string& error) {
  const bool backslash = platform::path_separator() == '\\';
  auto separator = [&](char c) { return c == '/' || (backslash && c == '\\'); };
  std::size_t end = path.size();
  while (end > 0 && separator(path[end - 1])) --end;  // "box/" is "box"
  // Starts at 1 so that a leading "/" is no parent of its own. "/home/a//b" gives "/home" and
  // "/home/a"; the second of two separators is skipped.
  for (std::size_t i = 1; i < end; ++i) {
    if (!separator(path[i]) || separator(path[i - 1])) continue;
    const std::string parent = path.substr(0, i);
    if (backslash && parent.size() == 2 && parent[1] == ':') continue;  // a drive
    if (platform::is_directory(parent)) continue;
    if (platform::exists(parent)) {
      error = "cannot make the Maildir " + path + ": " + parent + " is a file, not a folder";
      return false;
    }
    platform::Folder made;
    std::string why;
    if (!made.open(parent, true, platform::Access::user_only, why)) {
      error = "cannot make the folder " + parent + ", above the Maildir " + path + " (" + why + ")";
      return false;
    }
  }
  return true;
}

}  // namespace mail
