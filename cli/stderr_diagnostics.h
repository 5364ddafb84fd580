// stderr_diagnostics.h -- what the mail layer tells, on standard error as
// "COMMAND: ABOUT: WORDS"; notes and progress only on a terminal.
#pragma once

#include <string>

#include "mail/core/diagnostics.h"
#include "mail/core/output.h"

namespace cli {

class StderrDiagnostics final : public mail::Diagnostics {
 public:
  // `who` is the command ("tegamix fetch"); `out`, when given, is flushed
  // before a progress line so that the two streams stay in order.
  explicit StderrDiagnostics(std::string who, mail::Output* out = nullptr);
  void report(mail::Severity severity, std::string_view about, std::string_view words) override;
  void progress(std::size_t done, std::size_t total, std::uint64_t bytes) override;
  void upload(std::uint64_t sent, std::uint64_t total) override;
  void progress_end() override;

 private:
  std::string who_;
  mail::Output* out_;
  bool terminal_;
};

// Flushes standard output; false, said on standard error, when a write to
// it failed.
bool finish_output(mail::Output& out, const char* who);

}  // namespace cli
