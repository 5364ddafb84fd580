// line_assembler.cpp
#include "net/line_assembler.h"

#include <cstring>

#include "encoding/hex_digit.h"

namespace tegamix::net {

namespace {
constexpr byte cr = 0x0D;
constexpr byte lf = 0x0A;
}  // namespace

LineAssembler::Outcome LineAssembler::end_line() noexcept {
  // Only the one CR directly before the LF goes with it.
  if (count_ >= 2 && line_[count_ - 2] == cr)
    count_ -= 2;
  else
    count_ -= 1;
  line_[count_] = 0;
  return Outcome::complete;
}

LineAssembler::Outcome LineAssembler::take(byte c) noexcept {
  if (count_ > line_limit) return Outcome::too_long;
  line_[count_++] = c;
  if (decoding_ == LineDecoding::quoted_printable) {
    if (c == '=') {
      ++escape_;  // also inside an escape: "==" and "=" X "="
      return Outcome::more;
    }
    if (escape_ == 1) {
      first_ = c;
      have_first_ = true;
      escape_ = 2;
      return Outcome::more;
    }
    if (escape_ == 2) {
      escape_ = 0;
      count_ -= 3;
      if (have_first_ && first_ == cr && c == lf) return Outcome::more;  // soft break
      if (have_first_) high_ = hex_digit(first_, high_);
      low_ = hex_digit(c, low_);
      line_[count_++] = static_cast<byte>(high_ * 16 + low_);
      return Outcome::more;
    }
  }
  return c == lf ? end_line() : Outcome::more;
}

std::size_t LineAssembler::take_bytes(const byte* data, std::size_t n, Outcome* outcome) noexcept {
  if (decoding_ == LineDecoding::quoted_printable) {
    for (std::size_t i = 0; i < n; ++i) {
      *outcome = take(data[i]);
      if (*outcome != Outcome::more) return i + 1;
    }
    *outcome = Outcome::more;
    return n;
  }
  // Plain lines: the same decisions, a block at a time. While the count is
  // at most the limit a byte is stored, so `room` more bytes are; the one
  // after them is lost.
  const std::size_t room = count_ > line_limit ? 0 : line_limit + 1 - count_;
  const std::size_t span = n < room ? n : room;
  if (const void* end = std::memchr(data, lf, span)) {
    const std::size_t taken = static_cast<std::size_t>(static_cast<const byte*>(end) - data) + 1;
    std::memcpy(line_ + count_, data, taken);
    count_ += static_cast<std::uint32_t>(taken);
    *outcome = end_line();
    return taken;
  }
  std::memcpy(line_ + count_, data, span);
  count_ += static_cast<std::uint32_t>(span);
  if (span < n) {
    *outcome = Outcome::too_long;
    return span + 1;
  }
  *outcome = Outcome::more;
  return n;
}

}  // namespace tegamix::net
