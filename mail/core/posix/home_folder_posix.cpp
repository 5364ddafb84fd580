// home_folder_posix.cpp -- the user's home: $HOME, else the password
// database's entry.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "mail/core/platform.h"

namespace mail::platform {

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string folder_variable(std::string_view) { return {}; }

}  // namespace mail::platform
