// command_delivery.cpp -- the message spooled, then the command run on it.
#include "mail/store/command_delivery.h"

namespace mail {

bool CommandDelivery::begin(const std::string& command, std::chrono::milliseconds limit,
                            const platform::Folder& spool, std::string& error) {
  // A message still being spooled is dropped first, so that file_ can take the new one.
  abort();
  command_ = command;
  limit_ = limit;
  spool_ = &spool;
  if (!file_.create(spool, "deliver.", ".msg", platform::Access::user_only, error)) return false;
  active_ = true;
  return true;
}

bool CommandDelivery::write(std::string_view bytes, std::string& error) {
  if (!active_) {
    error = "no message is begun for " + command_;
    return false;
  }
  if (file_.write(bytes, error)) return true;
  // One failed write gives up the whole message, so a later commit() fails instead of running the
  // command on part of it.
  abort();
  return false;
}

bool CommandDelivery::commit(std::string& error) {
  if (!active_) {
    error = "no message is begun for " + command_;
    return false;
  }
  // From here abort() and the destructor leave the file alone; commit() removes it by name on each
  // path below, and only after the command has ended, since the command reads it.
  active_ = false;
  const std::string name = file_.name();
  if (!file_.keep(error)) {
    spool_->remove(name);
    return false;
  }
  const bool delivered = platform::run_command(command_, spool_->path_of(name), limit_, error);
  spool_->remove(name);
  if (!delivered) error += "; the message counts as not delivered";
  return delivered;
}

void CommandDelivery::abort() {
  if (active_) file_.discard();
  active_ = false;
}

}  // namespace mail
