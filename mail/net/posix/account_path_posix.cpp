// account_path_posix.cpp -- where the accounts file lives: the XDG
// configuration folder.
#include <cstdlib>

#include "mail/net/account.h"

namespace mail::platform {

std::string accounts_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::string(config) + "/tegamix/accounts";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/tegamix/accounts";
  return std::string();
}

}  // namespace mail::platform
