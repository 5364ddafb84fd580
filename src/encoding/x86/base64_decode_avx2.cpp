// base64_decode_avx2.cpp -- the base64 decoder with 32-byte vectors. This
// file alone is built for AVX2; it runs only where kernel_builds finds it.
#include "common/build_entries.h"
#include "encoding/base64_decode_loop.h"

namespace tegamix {

std::size_t b64decode_avx2(const byte* in, std::size_t n, byte* out) noexcept {
  return decode<simd::u8x32>(in, n, out);
}

}  // namespace tegamix
