// account_path_posix.cpp -- where the accounts file lives: the XDG
// configuration folder.
#include "mail/core/platform.h"
#include "mail/net/account.h"

namespace mail::platform {

std::string accounts_path() {
  std::string config, home;
  if (environment("XDG_CONFIG_HOME", config) && !config.empty() && config[0] == '/')
    return config + "/tegamix/accounts";
  if (environment("HOME", home) && !home.empty()) return home + "/.config/tegamix/accounts";
  return std::string();
}

}  // namespace mail::platform
