// message_sink.h -- where one fetched message's bytes go as they come (LF
// line ends): into the store when storing, and into the copy that is
// printed, the header alone once the message is larger than the print
// limit. Begun, written, committed, printed; the same for every protocol.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mail/core/byte_sink.h"
#include "mail/core/output.h"
#include "mail/fetch/message_store.h"
#include "mail/mime/printer.h"

namespace mail {

// Messages larger than this are stored whole but shown by their header only.
constexpr std::size_t print_limit = 32 << 20;

class MessageSink final : public ByteSink {
 public:
  // `store` is null when nothing is stored.
  MessageSink(MessageStore* store, const PrintOptions& print, Output& out, PrintReport& report)
      : store_(store), print_(print), out_(out), report_(report) {}

  // A message of about `size` bytes is coming (the size the server gave).
  bool begin(std::uint64_t size, std::string& error);
  bool write(std::string_view bytes) override;
  // The message came whole: stored with `uid` (see MessageStore::commit).
  bool commit(const std::string& uid, std::string& error);
  // It did not: what was stored of it goes.
  void abort();
  // Prints the message as decode does, naming it `label`, and frees the copy.
  void print(const std::string& label);

  bool storing() const { return store_ != nullptr; }
  bool shown_whole() const { return shown_whole_; }
  std::uint64_t bytes() const { return bytes_; }  // of this message
  std::uint64_t total() const { return total_; }  // of every message committed
  // Why the last write failed.
  const std::string& error() const { return error_; }

 private:
  MessageStore* store_;
  const PrintOptions& print_;
  Output& out_;
  PrintReport& report_;
  bool began_ = false;
  std::string shown_;
  bool shown_whole_ = true;
  std::uint64_t bytes_ = 0, total_ = 0;
  std::string error_;
};

}  // namespace mail
