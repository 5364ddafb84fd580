// diagnostics.h -- how the mail layer tells what went wrong, or what a
// person watching may like to know: the caller gives a sink and decides
// where it goes (the command: standard error). The layer itself writes
// nowhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mail {

enum class Severity {
  note,     // for a person watching (an upload begins); not a fault
  warning,  // something was lost or put right, and the run goes on
  error,    // the run, or this message, fails
};

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // `about` names who says it or what it is about: a server ("HOST:PORT"),
  // a step of the conversation ("RETR 3"), a message, a part, a file; empty
  // when `words` say it whole.
  virtual void report(Severity severity, std::string_view about, std::string_view words) = 0;
  // How far a long run is; `done` of `total` messages, `bytes` so far.
  virtual void progress(std::size_t done, std::size_t total, std::uint64_t bytes) {
    (void)done, (void)total, (void)bytes;
  }
  // How much of a file sent over a stream that the library's upload window
  // does not watch (TLS) has gone, `sent` of `total` bytes; progress_end()
  // follows the last.
  virtual void upload(std::uint64_t sent, std::uint64_t total) { (void)sent, (void)total; }
  // The run that showed progress has ended.
  virtual void progress_end() {}

  void error(std::string_view about, std::string_view words) {
    report(Severity::error, about, words);
  }
  void warning(std::string_view about, std::string_view words) {
    report(Severity::warning, about, words);
  }
  void note(std::string_view about, std::string_view words) {
    report(Severity::note, about, words);
  }
};

// Takes every report and drops it (a caller that only counts, or a fuzzer).
class NoDiagnostics final : public Diagnostics {
 public:
  void report(Severity, std::string_view, std::string_view) override {}
};

}  // namespace mail
