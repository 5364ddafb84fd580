// message_store.cpp -- the Maildir behind a fetch.
#include "mail/fetch/message_store.h"

#include "mail/fetch/fetch_context.h"

namespace mail {
namespace {

// Holds at most one message in progress: begin() makes the Delivery that write() and commit() use
// without checking, so begin() must come first. Whether a record is kept is settled once, in
// open().
class MaildirStore final : public MessageStore {
 public:
  bool open(const std::string& folder, const std::string& key, std::string& error) {
    recording_ = !key.empty();
    // The Maildir opens first because the record is opened on it; with an empty key the record is
    // never touched.
    return box_.open(folder, error) && (!recording_ || record_.open(box_, key, error));
  }
  bool begin(std::string& error) override {
    delivery_ = std::make_unique<Delivery>();
    return box_.begin(*delivery_, error);
  }
  bool write(std::string_view bytes, std::string& error) override {
    return delivery_->write(bytes, error);
  }
  ~MaildirStore() override {
    // A session that ended early still keeps what came whole: its journal
    // lines count at the next run.
    std::string ignored;
    if (recording_) record_.sync(ignored);
  }
  bool commit(const std::string& uid, std::string& error) override {
    // Ownership of the delivery passes to the record, which finishes it with its batch at a later
    // sync.
    if (recording_ && !uid.empty()) return record_.stage(std::move(delivery_), uid, error);
    const bool done = delivery_->commit(error);
    // Dropped even when the commit failed, so a later abort() finds nothing to undo.
    delivery_.reset();
    return done;
  }
  // Without a record each commit was already carried out at once, so nothing waits here.
  bool sync(std::string& error) override { return !recording_ || record_.sync(error); }
  void abort() override {
    if (delivery_) delivery_->abort();
    delivery_.reset();
  }
  bool has(std::string_view uid) const override { return recording_ && record_.has(uid); }
  std::set<std::string> uids() const override {
    return recording_ ? record_.uids() : std::set<std::string>{};
  }
  void keep_only(const std::set<std::string>& present) override {
    if (recording_) record_.keep_only(present);
  }
  bool save(std::string& error) override { return !recording_ || record_.save(error); }

 private:
  Maildir box_;
  UidRecord record_;
  bool recording_ = false;
  std::unique_ptr<Delivery> delivery_;
};

}  // namespace

std::unique_ptr<MessageStore> open_maildir_store(const std::string& folder, const std::string& key,
                                                 std::string& error) {
  auto store = std::make_unique<MaildirStore>();
  if (!store->open(folder, key, error)) return nullptr;
  return store;
}

OpenStore maildir_at(const std::string& folder) {
  // An empty function, which converts to false: the POP3 session takes that as not storing.
  if (folder.empty()) return {};
  // The folder is captured by copy, since the function is called after maildir_at has returned.
  return [folder](const std::string& key, std::string& error) {
    return open_maildir_store(folder, key, error);
  };
}

}  // namespace mail
