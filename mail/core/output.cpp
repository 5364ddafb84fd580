/*
 * Sends bytes straight to a C stream, or, on a console that takes characters, gathers them in
 * pending_ until drain() hands them on as text. A failure sets failed_ for good, so finish() also
 * reports a loss from an earlier write. The error functions write to standard error at once and
 * keep no record of failure.
 */
#include "mail/core/output.h"

#include <cstdarg>

#include "mail/core/platform.h"

namespace mail {

Output::Output(std::FILE* to, bool text) : to_(to), console_(text && platform::is_console(to)) {}

Output::~Output() { drain(true); }

void Output::write(std::string_view bytes) {
  if (bytes.empty() || failed_) return;
  if (console_) {
    pending_.append(bytes);
    if (pending_.size() >= (1u << 16)) drain(false);
    return;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), to_) != bytes.size()) failed_ = true;
}

// Console text goes out in whole characters: a UTF-8 sequence cut at the
// end waits for its rest, unless everything is to go.
void Output::drain(bool all) {
  if (pending_.empty()) return;
  std::size_t n = pending_.size();
  if (!all) {
    std::size_t start = n;
    while (start > 0 && n - start < 4 &&
           (static_cast<unsigned char>(pending_[start - 1]) & 0xC0) == 0x80)
      --start;
    // Ten bytes ending in E3 81 leave start at 9. The lead at index 8 needs 3 bytes and has 2, so
    // n becomes 8 and both bytes wait.
    if (start > 0) {
      const unsigned char lead = static_cast<unsigned char>(pending_[start - 1]);
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (n - (start - 1) < length) n = start - 1;
    }
  }
  if (!failed_ && !platform::write_console(to_, std::string_view(pending_).substr(0, n)))
    failed_ = true;
  // Erased even after a failure, so that a dead console does not make pending_ grow.
  pending_.erase(0, n);
}

void Output::flush() {
  if (console_) {
    drain(true);
    return;
  }
  if (std::fflush(to_) != 0) failed_ = true;
}

bool Output::finish() {
  if (console_) {
    drain(true);
  } else if (std::fflush(to_) != 0 || std::ferror(to_)) {
    failed_ = true;
  }
  return !failed_;
}

void error_text(std::string_view utf8) {
  if (platform::is_console(stderr)) {
    // Console text bypasses the stdio buffer, so whatever stderr still holds must go first to keep
    // the order.
    std::fflush(stderr);
    platform::write_console(stderr, utf8);
  } else {
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  }
}

void error_line(std::string_view utf8) {
  std::string line(utf8);
  line += '\n';
  error_text(line);
}

void error_printf(const char* format, ...) {
  char small[512];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    error_text(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  // The first vsnprintf used up args, hence the second va_start. The extra byte holds the NUL,
  // which pop_back() removes.
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.pop_back();
  error_text(text);
}

}  // namespace mail
