// home_folder_win32.cpp -- the user's profile folder, and the variables
// that name folders of the user's on Windows.
#include <cstdlib>

#include "mail/core/platform.h"

namespace mail::platform {

std::string home_folder() { return folder_variable("USERPROFILE"); }

std::string folder_variable(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper != "USERPROFILE" && upper != "APPDATA") return {};
  const char* value = std::getenv(upper.c_str());
  return value && *value ? std::string(value) : std::string();
}

}  // namespace mail::platform
