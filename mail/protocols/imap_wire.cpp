// imap_wire.cpp -- lines and literals for the IMAP reader.
#include "mail/protocols/imap_wire.h"

#include <algorithm>

namespace mail::imap {

// The time allowed for the bytes, at most for `largest_` of them, never past
// the phase's end.
void ReaderInput::allow(std::uint64_t bytes) {
  deadline_ = std::min(allow_for_size(deadline_, std::min(bytes, largest_)), phase_end_);
}

void ReaderInput::begin_command() { deadline_ = std::min(patience_.reply_deadline(), phase_end_); }

void ReaderInput::end_phase_by(Clock::time_point end) {
  phase_end_ = end;
  deadline_ = std::min(deadline_, phase_end_);
}

Input::Got ReaderInput::line(std::string& out, std::size_t limit) {
  const Io s = reader_.read_line(out, deadline_);
  if (s == Io::ok && out.size() <= limit) return Io::ok;
  why_ = reader_.error(s);
  return s == Io::ok ? Io::too_long : s;
}

Input::Got ReaderInput::bytes(std::uint64_t count, ByteSink& to) {
  allow(count);
  // The reader counts in size_t, which may be 32 bits wide.
  constexpr std::uint64_t step = 1u << 30;
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min(count, step));
    const Io s = reader_.read_exact(n, to, deadline_);
    if (s != Io::ok) {
      why_ = reader_.error(s);
      return s;
    }
    count -= n;
  }
  return Io::ok;
}

}  // namespace mail::imap
