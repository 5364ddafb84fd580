// jis_decode_avx2.cpp -- the jis2shift core with 32-byte vectors. This file
// alone is built for AVX2; it runs only where kernel_builds finds it.
#include "charset/jis_decode_loop.h"
#include "common/build_entries.h"

namespace tegamix {

std::size_t jis_decode_part_avx2(const byte* in, std::size_t n, byte* out, std::size_t room,
                                 JisDecodeState& state) noexcept {
  return decode_part<simd::u8x32>(in, n, out, room, state);
}

}  // namespace tegamix
