/*
 * Answers the platform questions with plain POSIX and C library calls, passing paths and text on
 * as the bytes they came in. is_console() is false for every stream, so code that asks it first,
 * as Output does, goes on to write through stdio. The functions share no state of their own; a
 * failure shows as false, a null stream, -1, an empty list or a fallback name.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "mail/core/platform.h"

namespace mail::platform {

// POSIX streams carry bytes unchanged already.
void use_binary_stdio() {}

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool wide_arguments() { return false; }

bool environment(const char* name, std::string& value) {
  const char* v = std::getenv(name);
  // A variable that is set but empty still counts as set: the result is true and value becomes
  // empty.
  if (!v) return false;
  value = v;
  return true;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool library_path(const std::string& path, std::string& bytes) {
  bytes = path;
  return true;
}

bool is_console(std::FILE*) { return false; }
bool write_console(std::FILE* stream, std::string_view utf8) {
  return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}

bool stderr_is_terminal() { return isatty(2) == 1; }
bool terminal_is_utf8() { return true; }
char path_separator() { return '/'; }

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link whose target is gone still counts as
  // existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_files(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // stat follows links, so a link to a regular file is listed, while folders, sockets and
    // dangling links drop out.
    if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.push_back(std::move(name));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::int64_t file_size(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_size;
}

bool reserved_name(std::string_view) { return false; }
bool forbidden_name_byte(unsigned char c) { return c == '/' || c < 0x20 || c == 0x7F; }

std::string rfc5322_date() {
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char text[64];
  // Names of days and months in English whatever the locale.
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // tm_gmtoff counts seconds east of UTC: 19800 gives 330 minutes and prints as +0530. For -12600
  // the minutes are -210; the sign is split off first so that quotient and remainder are both
  // positive, giving -0330.
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday],
                local.tm_mday, months[local.tm_mon], local.tm_year + 1900, local.tm_hour,
                local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

std::string host_name() {
  // The last byte is zeroed and withheld from gethostname, so that a name cut short still ends in
  // NUL.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  return name;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace mail::platform
