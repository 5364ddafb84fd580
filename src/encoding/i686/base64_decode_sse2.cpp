// base64_decode_sse2.cpp -- the base64 decoder with 16-byte vectors on i686.
// This file is built for SSE2; it runs only where kernel_builds finds it.
#include "common/build_entries.h"
#include "encoding/base64_decode_loop.h"

namespace tegamix {

std::size_t b64decode_sse2(const byte* in, std::size_t n, byte* out) noexcept {
  return decode<simd::u8x16>(in, n, out);
}

}  // namespace tegamix
