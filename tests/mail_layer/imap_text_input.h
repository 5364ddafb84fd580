// imap_text_input.h -- a server's side of an IMAP conversation scripted as
// one string, for the reader's and the client's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "mail/protocols/imap_response.h"

namespace imap_test {

// Bytes from a string, literals in pieces of at most `piece` bytes.
class TextInput : public mail::imap::Input {
 public:
  explicit TextInput(std::string text, std::size_t piece = 4096)
      : text_(std::move(text)), piece_(piece) {}
  Got line(std::string& out, std::size_t limit) override {
    const std::size_t lf = text_.find('\n', pos_);
    if (lf == std::string::npos) {
      if (text_.size() - pos_ > limit) return Got::too_long;
      pos_ = text_.size();
      return Got::closed;
    }
    std::size_t end = lf;
    if (end > pos_ && text_[end - 1] == '\r') --end;
    if (end - pos_ > limit) return Got::too_long;
    out.assign(text_, pos_, end - pos_);
    pos_ = lf + 1;
    return Got::ok;
  }
  Got bytes(std::uint64_t count, mail::ByteSink& to) override {
    while (count > 0) {
      if (pos_ == text_.size()) return Got::closed;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>({count, piece_, text_.size() - pos_}));
      if (!to.write(std::string_view(text_).substr(pos_, n))) return Got::closed;
      pos_ += n;
      count -= n;
    }
    return Got::ok;
  }
  bool holds_unread() const override { return pos_ < text_.size(); }
  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  std::size_t piece_;
};

}  // namespace imap_test
