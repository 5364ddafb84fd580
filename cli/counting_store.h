// counting_store.h -- a fetch's store that counts what was committed into
// it, for the summary line of a round that brought mail.
#pragma once

#include <cstddef>
#include <memory>

#include "mail/fetch/fetch_context.h"

namespace cli {

// Wraps another message store and adds one to a caller's counter for each commit the inner store
// reports as done; the other calls pass straight through. counting() applies this to a whole
// OpenStore, so that all stores opened through it add to one total. The counter is held by
// reference and must outlive both the stores and the function that opens them.
class CountingStore final : public mail::MessageStore {
 public:
  CountingStore(std::unique_ptr<mail::MessageStore> inner, std::size_t& count)
      : inner_(std::move(inner)), count_(count) {}
  bool begin(std::string& error) override { return inner_->begin(error); }
  bool write(std::string_view bytes, std::string& error) override {
    return inner_->write(bytes, error);
  }
  bool commit(const std::string& uid, std::string& error) override {
    const bool done = inner_->commit(uid, error);
    count_ += done ? 1 : 0;
    return done;
  }
  bool sync(std::string& error) override { return inner_->sync(error); }
  void abort() override { inner_->abort(); }
  bool has(std::string_view uid) const override { return inner_->has(uid); }
  std::set<std::string> uids() const override { return inner_->uids(); }
  void keep_only(const std::set<std::string>& present) override { inner_->keep_only(present); }
  bool save(std::string& error) override { return inner_->save(error); }

 private:
  std::unique_ptr<mail::MessageStore> inner_;
  std::size_t& count_;
};

// `open`, its stores counting into `count`.
inline mail::OpenStore counting(mail::OpenStore open, std::size_t& count) {
  // An empty `open` stays empty, so a caller's test for a missing store still works.
  if (!open) return {};
  return [open, &count](const std::string& key,
                        std::string& error) -> std::unique_ptr<mail::MessageStore> {
    auto inner = open(key, error);
    // A failed open stays null, with `error` as the inner call left it; a wrapper around null
    // would crash on its first use.
    if (!inner) return nullptr;
    return std::make_unique<CountingStore>(std::move(inner), count);
  };
}

}  // namespace cli
