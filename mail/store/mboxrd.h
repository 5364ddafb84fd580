// mboxrd.h -- a message in the form an mbox holds it (mboxrd): a "From "
// separator line before it, every line that is "From " after any number of
// ">" quoted with one more ">", so that a reader takes one away again, and
// a blank line after it. The bytes come with LF line ends, in pieces of any
// size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mail {

// "From SENDER Sat Dec 26 03:40:27 2026\n": the separator, the time in UTC
// as asctime writes it. An empty or unfit sender (blanks, line ends) is
// MAILER-DAEMON.
std::string mbox_separator(std::string_view sender, std::int64_t unix_seconds);

class MboxrdQuoter {
 public:
  using Out = std::function<bool(std::string_view)>;
  explicit MboxrdQuoter(Out out) : out_(std::move(out)) {}
  // False when `out` refused bytes.
  bool write(std::string_view piece);
  // The rest, a line end when the message had none at its end, and the
  // blank line that ends it in the mbox.
  bool finish();

 private:
  Out out_;
  bool line_start_ = true;
  std::string held_;  // the start of a line that may yet be a "From " line
  char last_ = '\n';
  std::string buffer_;
};

}  // namespace mail
