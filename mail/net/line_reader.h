// line_reader.h -- protocol replies and messages read from a transport as
// bytes: lines of any length up to a limit, zero bytes kept, and a timeout or
// a close inside a line reported as that, never as a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mail/core/byte_sink.h"
#include "mail/net/transport.h"

namespace mail {

class LineReader {
 public:
  using Status = Io;

  explicit LineReader(Transport& transport, std::size_t max_line = 1 << 20)
      : transport_(transport), max_line_(max_line) {}

  // The next line without its line end (LF, or CR LF), every other byte as
  // it came. `too_long` when no line end came within the limit: the bytes
  // up to it are consumed, the rest of the line is not.
  Status read_line(std::string& line, Clock::time_point deadline);
  // The next piece of a line of any length (a message's): up to and with its
  // LF when that has come (`ends` set), else every byte that has come, at
  // least one. The view lasts until the next call.
  Status read_part(std::string_view& part, bool& ends, Clock::time_point deadline);
  // Exactly `size` bytes, handed to `sink` in pieces as they come (an IMAP
  // literal); `sink` returns false to stop (reported as failed).
  Status read_exact(std::size_t size, ByteSink& sink, Clock::time_point deadline);

  Transport& transport() { return transport_; }
  // The bytes received and not yet read: none may be left when the stream
  // changes under the reader (STARTTLS).
  std::size_t pending() const { return end_ - begin_; }
  // Why the last read failed, in words.
  std::string error(Status status) const;

 private:
  Status fill(Clock::time_point deadline);

  Transport& transport_;
  std::size_t max_line_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  std::size_t begin_ = 0, end_ = 0;
};

}  // namespace mail
