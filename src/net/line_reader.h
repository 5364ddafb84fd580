// line_reader.h -- one line from a socket, never a byte past its line feed.
#pragma once

#include <cstdint>

#include "common/scratch.h"
#include "net/line_assembler.h"
#include "net/socket_service.h"

namespace tegamix::net {

// A line as received: the count of bytes stored (line end excluded) and the
// line buffer, which holds them and a NUL.
struct ReceivedLine {
  Scratch buffer;
  std::uint32_t count = 0;
  bool ok() const noexcept { return buffer.ok(); }
  byte* text() const noexcept { return buffer.data(); }
};

// Reads one line, deciding byte by byte as a reader that waits w before
// every byte and receives one byte at a time would, with the same results
// and the same bytes left in the socket. It looks at what has already
// arrived without taking it, takes exactly the bytes decided on, and waits
// only when nothing has arrived. A line cut short by a later timeout is a
// line. No line (ok() false): the first wait timed out, the peer closed or
// a receive failed before the line was complete, the line passed the limit,
// or scratch could not be had.
ReceivedLine receive_line(Socket s, LineDecoding decoding, WaitTime w) noexcept;

}  // namespace tegamix::net
