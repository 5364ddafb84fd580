// reference_line_reader.h -- line reception as first described: a wait of
// the full time before every byte and a one-byte receive, with the
// quoted-printable decisions made as each byte is stored. Written apart from
// the library's reader, so that the two can be held against each other.
#pragma once

#include <cstdint>
#include <string>

#include "net/socket_service.h"

namespace tegamix_test {

struct ReferenceLine {
  bool ok = false;
  std::uint32_t count = 0;
  std::string stored;  // the first `count` bytes of the line buffer
};

inline ReferenceLine reference_receive_line(tegamix::net::Socket s, bool quoted,
                                            tegamix::net::WaitTime w) {
  namespace net = tegamix::net;
  ReferenceLine line;
  unsigned char buffer[4096] = {};
  std::uint32_t count = 0;
  int escape = 0;
  int first = -1;  // none remembered
  int high = 0, low = 0;
  auto digit = [](unsigned char c, int previous) {
    const signed char v = static_cast<signed char>(c);
    if (v >= 0x61) return v - 0x57;
    if (v >= 0x41) return v - 0x37;
    if (v >= 0x30) return v - 0x30;
    return previous;
  };
  bool started = false;
  for (;;) {
    if (!net::wait_readable(s, w)) {
      if (!started) return line;
      line.ok = true;
      line.count = count;
      line.stored.assign(reinterpret_cast<char*>(buffer), count);
      return line;
    }
    unsigned char c;
    if (net::receive(s, &c, 1) != 1) return line;
    if (count > 4000) return line;
    started = true;
    buffer[count++] = c;
    if (quoted) {
      if (c == '=') {
        ++escape;
        continue;
      }
      if (escape == 1) {
        first = c;
        escape = 2;
        continue;
      }
      if (escape == 2) {
        escape = 0;
        if (first == '\r' && c == '\n') {
          count -= 3;
          continue;
        }
        if (first >= 0) high = digit(static_cast<unsigned char>(first), high);
        low = digit(c, low);
        count -= 3;
        buffer[count++] = static_cast<unsigned char>((high * 16 + low) % 256);
        continue;
      }
    }
    if (c == '\n') {
      if (count >= 2 && buffer[count - 2] == '\r')
        count -= 2;
      else
        count -= 1;
      line.ok = true;
      line.count = count;
      line.stored.assign(reinterpret_cast<char*>(buffer), count);
      return line;
    }
  }
}

}  // namespace tegamix_test
