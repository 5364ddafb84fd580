// message_sink.cpp -- a fetched message stored and printed.
#include "mail/fetch/message_sink.h"

#include <algorithm>

namespace mail {

bool MessageSink::begin(std::uint64_t size, std::string& error) {
  abort();
  shown_.clear();
  shown_whole_ = true;
  bytes_ = 0;
  error_.clear();
  // One block for the copy that is printed, with room for a listed size
  // that was a little short: grown step by step, the freed steps would stay
  // with the process.
  shown_.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(print_limit, size + size / 8 + 4096)));
  if (store_) {
    if (!store_->begin(error)) return false;
    began_ = true;
  }
  return true;
}

bool MessageSink::write(std::string_view piece) {
  if (began_ && !store_->write(piece, error_)) return false;
  bytes_ += piece.size();
  if (!shown_whole_) return true;
  const std::string_view take = piece.substr(0, print_limit - shown_.size());
  // Grown by doubling when the size was short, but never past the limit.
  if (shown_.size() + take.size() > shown_.capacity())
    shown_.reserve(
        std::min(print_limit, std::max(shown_.capacity() * 2, shown_.size() + take.size())));
  shown_.append(take);
  if (take.size() < piece.size()) {
    shown_whole_ = false;
    const std::size_t end = shown_.find("\n\n");
    if (end != std::string::npos) shown_.resize(end + 1);
    shown_.shrink_to_fit();
  }
  return true;
}

bool MessageSink::commit(const std::string& uid, std::string& error) {
  if (began_) {
    began_ = false;
    if (!store_->commit(uid, error)) return false;
  }
  total_ += bytes_;
  return true;
}

void MessageSink::abort() {
  if (began_) store_->abort();
  began_ = false;
}

void MessageSink::print(const std::string& label) {
  print_message(shown_, label, print_, out_, report_);
  out_.flush();
  shown_.clear();
  shown_.shrink_to_fit();
}

}  // namespace mail
