// delivery_options.h -- where fetch delivers besides a Maildir: --mbox FILE
// (mboxrd, as mutt reads it) or --deliver CMD (the message on the standard
// input of the user's command, as fetchmail's mda), with --deliver-timeout.
#pragma once

#include <string>

#include "mail/core/diagnostics.h"
#include "mail/fetch/fetch_context.h"
#include "options.h"

namespace cli {

struct DeliveryOptions {
  std::string mbox, command;
  int command_timeout = 300;  // seconds a command may take for one message

  // Takes --mbox, --deliver and --deliver-timeout.
  bool take(Arguments& args);
  // Whether messages go elsewhere than a Maildir.
  bool elsewhere() const { return !mbox.empty() || !command.empty(); }
  // The usage error when they exclude each other or --maildir; empty if none.
  std::string conflict(const std::string& maildir) const;
  // Where the messages go: the mbox, the command, or the Maildir (or none
  // when `maildir` is empty too).
  mail::OpenStore open_store(const std::string& maildir, mail::Diagnostics& diagnostics) const;
};

// Where the record of the messages handed to a command lives:
// $XDG_STATE_HOME/tegamix (~/.local/state/tegamix), on Windows
// %LOCALAPPDATA%\tegamix; made when missing. Empty when there is no such place.
std::string state_folder();

}  // namespace cli
