// memory_store.h -- a fetch's store in memory, for the sessions' tests: what
// was committed, under which UIDs, and whether the record was saved.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mail/core/output.h"
#include "mail/fetch/fetch_context.h"

namespace memory {

struct Shelf {
  std::string key;                    // the record's key the session opened
  std::vector<std::string> messages;  // committed, in order
  std::set<std::string> recorded;     // UIDs, those of before too
  bool saved = false;
  int aborted = 0;
  std::string refuse_writes;  // when set, writing fails so
};

class Store final : public mail::MessageStore {
 public:
  explicit Store(Shelf& shelf) : shelf_(shelf) {}
  bool begin(std::string&) override {
    current_.clear();
    return true;
  }
  bool write(std::string_view bytes, std::string& error) override {
    if (!shelf_.refuse_writes.empty()) {
      error = shelf_.refuse_writes;
      return false;
    }
    current_.append(bytes);
    return true;
  }
  // As the Maildir does: a message with a UID counts once synced, so that a
  // session that deletes before syncing is caught.
  bool commit(const std::string& uid, std::string&) override {
    if (uid.empty()) {
      shelf_.messages.push_back(current_);
      return true;
    }
    staged_.push_back({current_, uid});
    return true;
  }
  bool sync(std::string&) override {
    for (auto& [message, uid] : staged_) {
      shelf_.messages.push_back(message);
      shelf_.recorded.insert(uid);
    }
    staged_.clear();
    return true;
  }
  void abort() override { ++shelf_.aborted; }
  bool has(std::string_view uid) const override { return shelf_.recorded.count(std::string(uid)); }
  std::set<std::string> uids() const override { return shelf_.recorded; }
  void keep_only(const std::set<std::string>& present) override {
    if (present.empty()) return;  // as the Maildir's record: an empty listing proves nothing
    std::set<std::string> kept;
    for (const std::string& u : shelf_.recorded)
      if (present.count(u)) kept.insert(u);
    shelf_.recorded = kept;
  }
  bool save(std::string& error) override { return sync(error) && (shelf_.saved = true); }

 private:
  Shelf& shelf_;
  std::string current_;
  std::vector<std::pair<std::string, std::string>> staged_;
};

inline mail::OpenStore on(Shelf& shelf) {
  return [&shelf](const std::string& key, std::string&) {
    shelf.key = key;
    return std::unique_ptr<mail::MessageStore>(new Store(shelf));
  };
}

// Standard output stood in for by a temporary file, read back whole.
class Printed {
 public:
  Printed() : file_(std::tmpfile()), out(file_) {}
  ~Printed() { std::fclose(file_); }
  std::string text() {
    out.flush();
    std::string all;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
      all.append(buffer, n);
    return all;
  }

 private:
  std::FILE* file_;

 public:
  mail::Output out;
};

}  // namespace memory
