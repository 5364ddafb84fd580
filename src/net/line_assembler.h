// line_assembler.h -- the decisions of line reception, one received byte at
// a time: what is stored, where the line ends, when it is too long, and the
// quoted-printable decoding done while reading. No socket in sight: a reader
// hands it the bytes and takes from the socket exactly those it took.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace tegamix::net {

enum class LineDecoding { plain, quoted_printable };

// The line buffer's size, and the count up to which a byte is still stored:
// a line holds at most 4001 bytes, its line end included.
inline constexpr std::size_t line_buffer_size = 4096;
inline constexpr std::uint32_t line_limit = 4000;

class LineAssembler {
 public:
  enum class Outcome { more, complete, too_long };

  // `buffer` holds line_buffer_size zero bytes.
  LineAssembler(LineDecoding decoding, byte* buffer) noexcept
      : decoding_(decoding), line_(buffer) {}

  // One received byte. complete: the line ended with this LF and its line
  // end is cut off; too_long: the byte came while the count was past the
  // limit and is lost.
  Outcome take(byte c) noexcept;

  // Takes bytes from the n at `data` until the outcome is no longer `more`:
  // returns how many it took (the deciding byte included) and sets *outcome.
  std::size_t take_bytes(const byte* data, std::size_t n, Outcome* outcome) noexcept;

  // Ends a line that a timeout cut short: its first count() bytes, as stored.
  void end_here() noexcept { line_[count_] = 0; }

  // The bytes stored: after the line end, those before it.
  std::uint32_t count() const noexcept { return count_; }

 private:
  Outcome end_line() noexcept;

  LineDecoding decoding_;
  byte* line_;
  std::uint32_t count_ = 0;
  // The quoted-printable decoder, fresh for every line read.
  int escape_ = 0;
  bool have_first_ = false;
  byte first_ = 0;
  int high_ = 0;
  int low_ = 0;
};

}  // namespace tegamix::net
