// media_type_win32.cpp -- the system's table of media types: the registry's
// HKEY_CLASSES_ROOT\.ext "Content Type".
#include <windows.h>

#include "mail/core/platform.h"

namespace mail::platform {

std::string media_type(std::string_view extension) {
  // Only a plain extension names a key of its own (no "\" into subkeys).
  if (extension.empty() || extension.size() > 64) return {};
  for (char c : extension)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '+'))
      return {};
  std::string key = ".";  // appended: "." + a string makes GCC 12 warn (-Wrestrict)
  key += extension;
  char value[256];
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), "Content Type", RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS)
    return {};
  return std::string(value);
}

}  // namespace mail::platform
