// folder_path.cpp -- a folder's place under the target Maildir.
#include "folder_path.h"

#include <cstring>
#include <string_view>

#include "mail/core/platform.h"
#include "mail/store/safe_name.h"

namespace cli {
namespace {

std::string upper(std::string_view text) {
  std::string up(text);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return up;
}

bool inbox(const std::string& utf8) { return upper(utf8) == "INBOX"; }

// The levels of a folder's name, as its delimiter parts them.
template <typename Each>
void each_level(const std::string& utf8, char delimiter, Each&& each) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = delimiter ? utf8.find(delimiter, at) : std::string::npos;
    each(utf8.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// A name Windows keeps for a device (CON, NUL, COM1, LPT1...), whatever
// follows its first dot.
bool device_name(std::string_view name) {
  const std::string stem = upper(name.substr(0, name.find('.')));
  for (const char* word : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == word) return true;
  return stem.size() == 4 && stem[3] >= '0' && stem[3] <= '9' &&
         (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0);
}

// A name a Maildir in the tree holds itself.
bool maildir_own(std::string_view name) {
  const std::string up = upper(name);
  return up == "CUR" || up == "NEW" || up == "TMP" || up.compare(0, 8, "TEGAMIX-") == 0;
}

// One level of the tree, a name of a file on every system.
std::string tree_level(const std::string& level) {
  std::string name = level;
  for (char& c : name)
    if (std::strchr("<>:\"|?*\\/", c) != nullptr) c = '_';
  name = mail::safe_name(name, false, "_");
  if (device_name(name) || maildir_own(name)) name.insert(name.begin(), '_');
  return name;
}

}  // namespace

std::string subfolder(const std::string& maildir, const std::string& utf8, char delimiter) {
  if (inbox(utf8) || maildir.empty()) return maildir;
  // Each level made a safe name, its own dots "_" (a dot parts the levels);
  // names of files are UTF-8 on every platform.
  std::string name;
  each_level(utf8, delimiter, [&name](std::string level) {
    for (char& c : level)
      if (c == '.') c = '_';
    // Piece by piece: GCC 12 at -O3 sees an overlap in "." + a string (-Wrestrict).
    name += '.';
    name += mail::safe_name(level, false, "_");
  });
  std::string path = maildir;
  path += mail::platform::path_separator();
  path += name;
  return path;
}

std::string folder_tree(const std::string& maildir, const std::string& utf8, char delimiter) {
  if (inbox(utf8) || maildir.empty()) return maildir;
  std::string path = maildir;
  each_level(utf8, delimiter, [&path](const std::string& level) {
    path += mail::platform::path_separator();
    path += tree_level(level);
  });
  return path;
}

}  // namespace cli
