// jis_encode_through.cpp -- the shift2jis core straight into the caller's
// buffer, without scratch as large as the result.
#include <cstring>

#include "charset/jis_encode.h"

namespace tegamix {

std::size_t jis_encode_through(const byte* in, std::size_t n, byte* out,
                               bool unit_separator) noexcept {
  byte part[4096 + jis_encode_slack];
  JisEncodeState state;
  std::size_t length = 0;
  // Every byte of the text gives at least one of the result, so the text's
  // last kTail bytes (less the one step, of at most a window, that a part
  // may take past its pause) give more than the fast paths write past a
  // part's end.
  constexpr std::size_t kTail = 192;
  static_assert(kTail - 72 > jis_encode_slack);
  if (n > kTail && (!unit_separator || std::memchr(in, 0x1F, n) == nullptr)) {
    state.pause_at = n - kTail;
    length = jis_encode_part(in, n, out, static_cast<std::size_t>(-1) / 2, state);
    state.pause_at = static_cast<std::size_t>(-1);
  }
  while (!state.finished) {
    const std::size_t got = jis_encode_part(in, n, part, sizeof part - jis_encode_slack, state);
    std::memcpy(out + length, part, got);
    length += got;
  }
  out[length] = 0;
  return length;
}

}  // namespace tegamix
