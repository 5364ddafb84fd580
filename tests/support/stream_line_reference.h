// stream_line_reference.h -- the line reception of the receive functions, one
// byte at a time and plainly, as a reference for tests and fuzz targets.
//
// The stream is the bytes the peer sends, after which the peer either closes
// the connection or falls silent for longer than the wait. Every byte is one
// receive, with the quoted-printable decoder of the two quoted members
// running on each stored byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tegamix_test {

struct StreamLine {
  bool failed;        // the call gives -1
  std::string line;   // the line's bytes as stored (line end removed), NULs included
  std::size_t taken;  // bytes taken from the stream
};

// The digit value of c by the lenient rule, or `kept` when c is no digit.
inline int reference_qp_digit(unsigned char c, int kept) {
  const auto s = static_cast<signed char>(c);
  if (s >= 0x61) return s - 0x57;
  if (s >= 0x41) return s - 0x37;
  if (s >= 0x30) return s - 0x30;
  return kept;
}

inline StreamLine reference_line_from_stream(const std::string& stream, std::size_t from,
                                             bool quoted, bool silence_at_end) {
  const std::size_t limit = 4000;
  std::string buffer(4096, '\0');
  std::uint32_t count = 0;
  std::size_t at = from;
  int escapes = 0;
  int first_digit = -1;  // none remembered yet
  int high = 0, low = 0;
  if (at >= stream.size()) return {true, "", 0};  // timed out, or the peer closed
  for (;;) {
    if (at >= stream.size()) return {true, "", at - from};  // closed within the line
    const auto c = static_cast<unsigned char>(stream[at++]);
    if (count > limit) return {true, "", at - from};
    buffer[count++] = static_cast<char>(c);
    bool may_end = true;
    if (quoted) {
      if (c == '=') {
        ++escapes;
        may_end = false;
      } else if (escapes == 1) {
        first_digit = c;
        escapes = 2;
        may_end = false;
      } else if (escapes == 2) {
        escapes = 0;
        may_end = false;
        if (first_digit == '\r' && c == '\n') {
          count -= 3;
        } else {
          if (first_digit >= 0)
            high = reference_qp_digit(static_cast<unsigned char>(first_digit), high);
          low = reference_qp_digit(c, low);
          count -= 3;
          buffer[count++] = static_cast<char>((high * 16 + low) & 0xFF);
        }
      }
    }
    if (may_end && c == '\n') {
      if (count >= 2 && buffer[count - 2] == '\r')
        count -= 2;
      else
        count -= 1;
      return {false, buffer.substr(0, count), at - from};
    }
    if (at >= stream.size() && silence_at_end) return {false, buffer.substr(0, count), at - from};
  }
}

}  // namespace tegamix_test
