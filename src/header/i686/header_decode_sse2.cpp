// header_decode_sse2.cpp -- the header decoder with 16-byte vectors on
// i686. This file is built for SSE2; it runs only where kernel_builds finds it.
#include "common/build_entries.h"
#include "header/header_decode_loop.h"

namespace tegamix {

std::size_t header_decode_sse2(byte* text, std::size_t n, byte* out) noexcept {
  return decode_header(text, n, out);
}

}  // namespace tegamix
