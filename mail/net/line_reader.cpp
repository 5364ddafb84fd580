/*
 * Cuts a transport's byte stream into lines, pieces of lines and counted blocks, all out of one
 * buffer. The unread bytes lie between begin_ and end_; each read uses those first and calls fill
 * only when they run out, so what one read leaves the next one gets. A transport status other than
 * ok goes straight back to the caller, and error puts it into words.
 */
#include "mail/net/line_reader.h"

#include <cstring>

namespace mail {

LineReader::Status LineReader::fill(Clock::time_point deadline) {
  // Starting again at the front gives the transport the whole buffer, and overwrites the bytes
  // that an earlier view from read_part points to.
  if (begin_ == end_) begin_ = end_ = 0;
  if (end_ == buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  std::size_t got = 0;
  const Io s = transport_.read_some(buffer_.data() + end_, buffer_.size() - end_, got, deadline);
  if (s == Io::ok) end_ += got;
  return s;
}

LineReader::Status LineReader::read_line(std::string& line, Clock::time_point deadline) {
  line.clear();
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* lf = std::memchr(start, '\n', end_ - begin_);
    const std::size_t take = lf ? static_cast<const char*>(lf) - start : end_ - begin_;
    // The limit counts the line without its line end.
    const bool cr_end =
        lf && (take > 0 ? start[take - 1] == '\r' : !line.empty() && line.back() == '\r');
    // The CR may have come in an earlier chunk: with "abc\r" in line and the LF first in the
    // buffer, take is 0 and length is 4 + 0 - 1 = 3.
    const std::size_t length = line.size() + take - (cr_end ? 1 : 0);
    // Without an LF yet, one byte over the limit is let through, since it may be the CR of the
    // line end. With a limit of 10, 11 such bytes wait for more and 12 are too long.
    if (lf ? length > max_line_ : line.size() + take > max_line_ + 1) {
      // line may already hold one byte more than the limit; the inner min then makes room 0
      // instead of letting the subtraction wrap.
      const std::size_t room = std::min(max_line_ - std::min(max_line_, line.size()), take);
      line.append(start, room);
      begin_ += room;
      return Status::too_long;
    }
    line.append(start, take);
    begin_ += take;
    if (lf) {
      ++begin_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return Status::ok;
    }
    // When this fails, the part of the line that came is already consumed and stays in line.
    if (const Status s = fill(deadline); s != Status::ok) return s;
  }
}

LineReader::Status LineReader::read_part(std::string_view& part, bool& ends,
                                         Clock::time_point deadline) {
  if (begin_ == end_)
    if (const Status s = fill(deadline); s != Status::ok) return s;
  const char* start = buffer_.data() + begin_;
  const void* lf = std::memchr(start, '\n', end_ - begin_);
  const std::size_t take = lf ? static_cast<const char*>(lf) - start + 1 : end_ - begin_;
  part = std::string_view(start, take);
  ends = lf != nullptr;
  begin_ += take;
  return Status::ok;
}

LineReader::Status LineReader::read_exact(std::size_t size, ByteSink& sink,
                                          Clock::time_point deadline) {
  while (size > 0) {
    if (begin_ == end_)
      if (const Status s = fill(deadline); s != Status::ok) return s;
    // Never takes more than is still due, so what follows the block stays for the next read: with
    // 10 due and 14 in the buffer, 4 remain.
    const std::size_t take = std::min(size, end_ - begin_);
    // A piece that the sink refuses is not counted as read, because begin_ moves only afterwards.
    if (!sink.write(std::string_view(buffer_.data() + begin_, take))) return Status::failed;
    begin_ += take;
    size -= take;
  }
  return Status::ok;
}

std::string LineReader::error(Status status) const {
  switch (status) {
    case Status::ok:
      return "done";
    case Status::closed:
      return "the server closed the connection";
    case Status::timed_out:
      return transport_.error().empty() ? "no reply in time" : transport_.error();
    case Status::too_long:
      return "a line longer than " + std::to_string(max_line_) + " bytes";
    case Status::failed:
      return transport_.error();
  }
  return "?";
}

}  // namespace mail
