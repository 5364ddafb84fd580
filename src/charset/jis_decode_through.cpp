// jis_decode_through.cpp -- the jis2shift core straight into the caller's
// buffer, without scratch as large as the text.
#include <cstring>

#include "charset/jis_decode.h"

namespace tegamix {

std::size_t jis_decode_through(const byte* in, std::size_t n, byte* out) noexcept {
  byte part[4096];
  JisDecodeState state;
  std::size_t length = 0;
  while (!state.finished) {
    const std::size_t got = jis_decode_part(in, n, part, sizeof part, state);
    std::memcpy(out + length, part, got);
    length += got;
  }
  out[length] = 0;
  return length;
}

}  // namespace tegamix
