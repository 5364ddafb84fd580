// line_reader.cpp -- a peek shows what has arrived, the assembler decides,
// and a receive takes exactly what it took. When a line has already arrived
// that is two system calls on POSIX (three on Winsock, whose peek looks with
// a zero-time select first), where one wait and one receive per byte cost
// two per byte.
#include "net/line_reader.h"

#include <cstring>

namespace tegamix::net {

namespace {

constexpr std::size_t first_look = 256;

// Takes n bytes that a peek has shown; false if the socket gives fewer.
bool take_arrived(Socket s, byte* scratch, std::size_t n) noexcept {
  while (n > 0) {
    const std::int64_t got = receive(s, scratch, n);
    if (got <= 0) return false;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

ReceivedLine receive_line(Socket s, LineDecoding decoding, WaitTime w) noexcept {
  ReceivedLine line;
  Scratch buffer;
  LineAssembler assembler(decoding, nullptr);
  byte arrived[line_buffer_size];
  // Most lines are short: the first look copies little, later ones more.
  std::size_t look = first_look;
  for (;; look = sizeof arrived) {
    std::int64_t got = peek_arrived(s, arrived, look);
    bool taken_already = false;
    if (got == would_block) {
      if (!wait_readable(s, w)) {
        if (!buffer.ok()) return line;  // nothing came at all
        assembler.end_here();
        line.count = assembler.count();
        line.buffer = static_cast<Scratch&&>(buffer);
        return line;
      }
      got = peek_arrived(s, arrived, look);
      if (got == would_block) {
        // Ready, yet nothing to look at (a wait that failed): a blocking
        // one-byte receive, as a one-byte reader makes, meets the failure.
        got = receive(s, arrived, 1);
        taken_already = true;
      }
    }
    if (got <= 0) return line;  // closed, or failed, before the line was complete
    if (!buffer.ok()) {
      buffer = Scratch(line_buffer_size);
      if (!buffer.ok()) return line;
      std::memset(buffer.data(), 0, line_buffer_size);
      assembler = LineAssembler(decoding, buffer.data());
    }
    LineAssembler::Outcome outcome;
    const std::size_t taken =
        assembler.take_bytes(arrived, static_cast<std::size_t>(got), &outcome);
    if (!taken_already && !take_arrived(s, arrived, taken)) return line;
    if (outcome == LineAssembler::Outcome::too_long) return line;
    if (outcome == LineAssembler::Outcome::complete) {
      line.count = assembler.count();
      line.buffer = static_cast<Scratch&&>(buffer);
      return line;
    }
  }
}

}  // namespace tegamix::net
