// jis_encode_through.cpp -- the shift2jis core straight into the caller's
// buffer, without scratch as large as the result.
#include <cstring>

#include "charset/jis_encode.h"

namespace tegamix {

std::size_t jis_encode_through(const byte* in, std::size_t n, byte* out) noexcept {
  byte part[4096 + jis_encode_slack];
  JisEncodeState state;
  std::size_t length = 0;
  while (!state.finished) {
    const std::size_t got = jis_encode_part(in, n, part, sizeof part - jis_encode_slack, state);
    std::memcpy(out + length, part, got);
    length += got;
  }
  out[length] = 0;
  return length;
}

}  // namespace tegamix
