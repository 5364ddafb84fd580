// jis_decode.cpp -- the jis2shift core: its baseline build, and the entry
// point that runs the build in use.
#include "charset/jis_decode.h"

#include "charset/jis_decode_loop.h"
#include "common/build_entries.h"

namespace tegamix {

std::size_t jis_decode_part_baseline(const byte* in, std::size_t n, byte* out, std::size_t room,
                                     JisDecodeState& state) noexcept {
  return decode_part<simd::u8x16>(in, n, out, room, state);
}

std::size_t jis_decode_part(const byte* in, std::size_t n, byte* out, std::size_t room,
                            JisDecodeState& state) noexcept {
  return kernels().jis_decode_part(in, n, out, room, state);
}

}  // namespace tegamix
