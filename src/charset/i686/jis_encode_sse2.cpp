// jis_encode_sse2.cpp -- the shift2jis core with 16-byte vectors on i686.
// This file is built for SSE2; it runs only where kernel_builds finds it.
#include "charset/jis_encode_loop.h"
#include "charset/jis_encode_scan_loop.h"
#include "common/build_entries.h"

namespace tegamix {

std::size_t jis_encode_sse2(const byte* in, std::size_t n, byte* out, std::size_t limit,
                            JisEncodeState* parts) noexcept {
  return encode<simd::u8x16>(in, n, out, limit, parts);
}

void jis_encode_scan_sse2(const byte* s, JisEncodeScan& result) noexcept {
  scan<simd::u8x16>(s, result);
}

}  // namespace tegamix
