// jis_decode.cpp -- the jis2shift core for every processor, and the choice
// of the build that runs.
#include "charset/jis_decode.h"

#include <atomic>

#include "charset/jis_decode_loop.h"
#include "charset/jis_decode_variants.h"

namespace tegamix {

std::size_t jis_decode_part_16(const byte* in, std::size_t n, byte* out, std::size_t room,
                               JisDecodeState& state) noexcept {
  return decode_part<simd::u8x16>(in, n, out, room, state);
}

std::size_t jis_decode_part(const byte* in, std::size_t n, byte* out, std::size_t room,
                            JisDecodeState& state) noexcept {
  // Chosen at the first call, not at load; calls that race to it choose alike.
  constinit static std::atomic<JisDecodePart> chosen{nullptr};
  JisDecodePart decode = chosen.load(std::memory_order_relaxed);
  if (decode == nullptr) {
    decode = jis_decode_variants().front();
    chosen.store(decode, std::memory_order_relaxed);
  }
  return decode(in, n, out, room, state);
}

}  // namespace tegamix
