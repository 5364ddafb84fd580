// stderr_diagnostics.cpp -- the mail layer's words on standard error.
#include "stderr_diagnostics.h"

#include <cstdio>

#include "mail/core/platform.h"

namespace cli {

// The terminal is asked about once, here, and the answer holds for the object's life. The output
// is borrowed and must outlive this object.
StderrDiagnostics::StderrDiagnostics(std::string who, mail::Output* out)
    : who_(std::move(who)), out_(out), terminal_(mail::platform::stderr_is_terminal()) {}

void StderrDiagnostics::report(mail::Severity severity, std::string_view about,
                               std::string_view words) {
  // Only notes depend on the terminal; other severities are written to a file or pipe as well.
  if (severity == mail::Severity::note && !terminal_) return;
  std::string line = who_ + ": ";
  if (!about.empty()) line.append(about).append(": ");
  line.append(words).append("\n");
  mail::error_text(line);  // characters on a Windows console
}

void StderrDiagnostics::progress(std::size_t done, std::size_t total, std::uint64_t bytes) {
  if (!terminal_) return;
  if (out_) out_->flush();
  // The carriage return puts each report over the one before and leaves the line open, so
  // progress_end must be called before other text is written.
  mail::error_printf("\r%s: %zu of %zu messages, %llu bytes", who_.c_str(), done, total,
                     static_cast<unsigned long long>(bytes));
}

void StderrDiagnostics::upload(std::uint64_t sent, std::uint64_t total) {
  if (!terminal_) return;
  mail::error_printf("\r%s: attaching, %llu of %llu bytes", who_.c_str(),
                     static_cast<unsigned long long>(sent), static_cast<unsigned long long>(total));
}

void StderrDiagnostics::progress_end() {
  // Tests the same condition as the progress lines, so redirected output gets no stray empty line.
  if (terminal_) std::fputs("\n", stderr);
}

bool finish_output(mail::Output& out, const char* who) {
  if (out.finish()) return true;
  mail::error_printf("%s: writing standard output failed\n", who);
  return false;
}

}  // namespace cli
