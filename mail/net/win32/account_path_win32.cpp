// account_path_win32.cpp -- where the accounts file lives: the roaming
// application data folder.
#include "mail/core/platform.h"
#include "mail/net/account.h"

namespace mail::platform {

std::string accounts_path() {
  std::string appdata;
  if (environment("APPDATA", appdata) && !appdata.empty()) return appdata + "\\tegamix\\accounts";
  return std::string();
}

}  // namespace mail::platform
