// imap_wire.cpp -- lines and literals for the IMAP reader.
#include "mail/imap_wire.h"

#include <algorithm>

namespace mail::imap {

Input::Got ReaderInput::line(std::string& out, std::size_t limit) {
  const LineReader::Status s = reader_.read_line(out, patience_.reply_deadline());
  // A line longer than `limit` is too_long even when the reader took it whole.
  if (s == LineReader::Status::ok && out.size() <= limit) return Got::ok;
  why_ = reader_.error(s);
  return s == LineReader::Status::too_long || s == LineReader::Status::ok ? Got::too_long
                                                                          : Got::ended;
}

Input::Got ReaderInput::bytes(std::uint64_t count, Sink& to) {
  // A literal of 10 MiB adds 160 seconds. The cap keeps a huge count from overflowing the
  // deadline.
  const auto extra = std::chrono::seconds(static_cast<long long>(
      std::min<std::uint64_t>(count / 65536, 10'000'000)));
  // Set once for the whole literal; the steps below do not renew it.
  const Clock::time_point deadline = patience_.reply_deadline() + extra;
  // The reader counts in size_t, which may be 32 bits wide.
  constexpr std::uint64_t step = 1u << 30;
  // Reads at most 1 GiB at a time, so 5 GiB take five steps under the one deadline.
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min(count, step));
    const LineReader::Status s =
        reader_.read_exact(n, [&](std::string_view piece) { return to.write(piece); }, deadline);
    if (s != LineReader::Status::ok) {
      why_ = reader_.error(s);
      return Got::ended;
    }
    count -= n;
  }
  return Got::ok;
}

}  // namespace mail::imap
