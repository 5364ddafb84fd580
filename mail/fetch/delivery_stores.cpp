// delivery_stores.cpp -- the mbox and the command behind a fetch.
#include "mail/fetch/delivery_stores.h"

#include <memory>
#include <vector>

#include "mail/core/platform.h"
#include "mail/store/command_delivery.h"
#include "mail/store/delivery_record.h"
#include "mail/store/mbox.h"

namespace mail {
namespace {

// The folder a file is in ("." for none), and its name.
void split_path(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t at = path.find_last_of(platform::path_separator() == '\\' ? "\\/:" : "/");
  folder.clear();
  name.clear();
  if (at == std::string::npos) {
    folder.push_back('.');
    name.append(path);
    return;
  }
  // A separator at 0 is kept, so "/inbox" gives the folder "/" and not an empty one; "mail/inbox"
  // gives "mail" and "inbox".
  folder.append(path, 0, at == 0 ? 1 : at);
  name.append(path, at + 1, std::string::npos);
}

// What both keep: the record, when there is a key.
class RecordedStore : public MessageStore {
 public:
  bool has(std::string_view uid) const override {
    // Without a key the record is never opened, so each message counts as not yet stored.
    return recording_ && record_.has(std::string(uid));
  }
  std::set<std::string> uids() const override {
    return recording_ ? record_.uids() : std::set<std::string>{};
  }
  void keep_only(const std::set<std::string>& present) override {
    if (recording_) record_.keep_only(present);
  }
  // Each commit is durable when it returns: nothing waits for a batch.
  bool sync(std::string&) override { return true; }
  bool save(std::string& error) override { return !recording_ || record_.save(error); }

 protected:
  DeliveryRecord record_;
  // Set by the subclass's open() from whether the key is empty; while false, record_ must not be
  // relied on.
  bool recording_ = false;
};

// Takes one message at a time: begin(), any number of write() calls, then commit() or abort().
class MboxStore final : public RecordedStore {
 public:
  bool open(const std::string& path, const std::string& key, Diagnostics& diagnostics,
            std::string& error) {
    // The mbox opens before its record, because the unconfirmed starts found there are taken back
    // through box_.
    if (!box_.open(path, error)) return false;
    recording_ = !key.empty();
    if (!recording_) return true;
    std::string folder, name;
    split_path(path, folder, name);
    // For "mail/inbox" the record is "inbox.tegamix-uids" in the folder "mail".
    if (!record_.open(folder, name + ".tegamix-uids", key, error)) return false;
    for (std::int64_t start : record_.unconfirmed()) {
      std::string warning;
      // One start that cannot be taken back fails the whole open, before the record is saved and
      // before a new message can be appended.
      if (!box_.take_back(start, warning, error)) return false;
      if (!warning.empty()) diagnostics.warning("", warning);
    }
    return record_.save(error);
  }
  bool begin(std::string& error) override {
    delivery_ = std::make_unique<MboxDelivery>();
    if (!box_.begin(*delivery_, "MAILER-DAEMON", error)) return false;
    // The start is recorded before write() passes on any of the message, so a run stopped midway
    // leaves an unconfirmed start for the next open() to take back.
    if (recording_ && !record_.begin(delivery_->start(), error)) {
      delivery_.reset();
      return false;
    }
    return true;
  }
  bool write(std::string_view bytes, std::string& error) override {
    return delivery_->write(bytes, error);
  }
  bool commit(const std::string& uid, std::string& error) override {
    // Read now, because the delivery is gone by the time done() needs it to confirm the same start
    // that begin() recorded.
    const std::int64_t start = delivery_->start();
    const bool stored = delivery_->commit(error);
    delivery_.reset();
    // Once the line is there the message counts; before, a stop cuts it away.
    return stored && (!recording_ || uid.empty() || record_.done(uid, start, error));
  }
  void abort() override { delivery_.reset(); }

 private:
  Mbox box_;
  // Set from a successful begin() until commit() or abort(); write() and commit() use it without a
  // null check.
  std::unique_ptr<MboxDelivery> delivery_;
};

class CommandStore final : public RecordedStore {
 public:
  CommandStore(std::string command, std::chrono::milliseconds limit)
      : command_(std::move(command)), limit_(limit) {}
  bool open(const std::string& folder, const std::string& key, std::string& error) {
    // Refused even when there is no key, since the spool needs the folder whether or not a record
    // is kept.
    if (folder.empty()) {
      error =
          "no place for the record of what --deliver delivered (neither XDG_STATE_HOME nor "
          "HOME is set)";
      return false;
    }
    // The record's folder spools the messages too: the user's alone.
    if (!spool_.open(folder, true, platform::Access::user_only, error)) return false;
    recording_ = !key.empty();
    // With no key the record's lock is not taken, so spooled files stay: they may belong to a run
    // still going.
    if (!recording_) return true;
    if (!record_.open(folder, "deliver-uids", key, error)) return false;
    // What a run that was stopped left in the spool (the record's lock is
    // ours now): never handed to the command, and fetched again.
    std::vector<std::string> names;
    if (spool_.names(names, error))
      for (const std::string& n : names)
        if (n.rfind("deliver.", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".msg")
          spool_.remove(n);
    return record_.save(error);
  }
  bool begin(std::string& error) override {
    delivery_ = std::make_unique<CommandDelivery>();
    return delivery_->begin(command_, limit_, spool_, error);
  }
  bool write(std::string_view bytes, std::string& error) override {
    return delivery_->write(bytes, error);
  }
  bool commit(const std::string& uid, std::string& error) override {
    const bool delivered = delivery_->commit(error);
    delivery_.reset();
    // A failed command leaves the UID unrecorded, so has() does not report it and a later fetch
    // can try again. The start is -1 because no mbox offset exists; an empty UID is delivered but
    // not recorded.
    return delivered && (!recording_ || uid.empty() || record_.done(uid, -1, error));
  }
  void abort() override { delivery_.reset(); }

 private:
  std::string command_;
  std::chrono::milliseconds limit_;
  platform::Folder spool_;
  std::unique_ptr<CommandDelivery> delivery_;
};

}  // namespace

OpenStore mbox_at(const std::string& path, Diagnostics& diagnostics) {
  // The path is copied but diagnostics is held by reference, so it must outlive the returned
  // function. Nothing is opened until that function is called with a key.
  return [path, &diagnostics](const std::string& key,
                              std::string& error) -> std::unique_ptr<MessageStore> {
    auto store = std::make_unique<MboxStore>();
    if (!store->open(path, key, diagnostics, error)) return nullptr;
    return store;
  };
}

OpenStore command_at(const std::string& command, std::chrono::milliseconds limit,
                     const std::string& record_folder) {
  // Everything is captured by value, so the function may outlive the arguments; each call builds a
  // new store, dropped again if its open() fails.
  return [command, limit, record_folder](const std::string& key,
                                         std::string& error) -> std::unique_ptr<MessageStore> {
    auto store = std::make_unique<CommandStore>(command, limit);
    if (!store->open(record_folder, key, error)) return nullptr;
    return store;
  };
}

}  // namespace mail
