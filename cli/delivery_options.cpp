// delivery_options.cpp -- --mbox and --deliver, into the fetch's store.
#include "delivery_options.h"

#include <chrono>

#include "mail/core/platform.h"
#include "mail/fetch/delivery_stores.h"
#include "mail/store/folder.h"

namespace cli {

// Reads the delivery options, reports which of them clash, and opens the store they select.
// conflict() is meant to run between take() and open_store(), which does not check again and
// simply prefers the mbox, then the command, then the Maildir. Delivery to a command also needs
// state_folder(), which finds a per-user place and makes the levels above it.
bool DeliveryOptions::take(Arguments& args) {
  return args.value("--mbox", mbox) || args.value("--deliver", command) ||
         args.number("--deliver-timeout", command_timeout, 1, 86400);
}

std::string DeliveryOptions::conflict(const std::string& maildir) const {
  if (!mbox.empty() && !command.empty()) return "--mbox and --deliver exclude each other";
  // With both options given the line above has returned, so an empty mbox here means --deliver was
  // the one used.
  if (elsewhere() && !maildir.empty())
    return std::string(mbox.empty() ? "--deliver" : "--mbox") + " and --maildir exclude each other";
  return std::string();
}

mail::OpenStore DeliveryOptions::open_store(const std::string& maildir,
                                            mail::Diagnostics& diagnostics) const {
  if (!mbox.empty()) return mail::mbox_at(mbox, diagnostics);
  if (!command.empty())
    return mail::command_at(command, std::chrono::seconds(command_timeout), state_folder());
  return mail::maildir_at(maildir);
}

std::string state_folder() {
  const char sep = mail::platform::path_separator();
  std::string base;
  std::vector<std::string> levels;
  std::string value;
  if (sep == '\\') {
    if (!mail::platform::environment("LOCALAPPDATA", value) || value.empty()) return std::string();
    base = value;
  } else if (mail::platform::environment("XDG_STATE_HOME", value) && value.rfind('/', 0) == 0) {
    // Only an absolute path counts; a relative XDG_STATE_HOME is passed over and HOME is tried.
    base = value;
  } else if (mail::platform::environment("HOME", value) && value.rfind('/', 0) == 0) {
    base = value;
    levels = {".local", "state"};
  } else {
    return std::string();
  }
  const auto make = [](const std::string& path) {
    mail::platform::Folder f;
    std::string ignored;
    // The error is dropped, and the path is returned even if a level could not be made.
    f.open(path, true, mail::platform::Access::umask, ignored);
  };
  if (!mail::platform::is_directory(base)) make(base);
  levels.push_back("tegamix");
  // The levels above tegamix are made as the system makes them; the
  // record's own folder is made 0700 when it is opened.
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    // The loop stops before the last level: with HOME=/home/u it makes .local and .local/state,
    // and tegamix is only added to the returned path.
    base += sep + levels[i];
    if (!mail::platform::is_directory(base)) make(base);
  }
  return base + sep + levels.back();
}

}  // namespace cli
