// account_path_win32.cpp -- where the accounts file lives: the roaming
// application data folder.
#include <cstdlib>

#include "mail/net/account.h"

namespace mail::platform {

std::string accounts_path() {
  const char* appdata = std::getenv("APPDATA");
  if (appdata && *appdata) return std::string(appdata) + "\\tegamix\\accounts";
  return std::string();
}

}  // namespace mail::platform
