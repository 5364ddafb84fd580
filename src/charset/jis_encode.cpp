// jis_encode.cpp -- the shift2jis core: its baseline build, and the entry
// point that runs the build in use.
#include "charset/jis_encode.h"

#include "charset/jis_encode_loop.h"
#include "charset/jis_encode_scan_loop.h"
#include "common/build_entries.h"

namespace tegamix {

std::size_t jis_encode_baseline(const byte* in, std::size_t n, byte* out, std::size_t limit,
                                JisEncodeState* parts) noexcept {
  return encode<simd::u8x16>(in, n, out, limit, parts);
}

void jis_encode_scan_baseline(const byte* s, JisEncodeScan& result) noexcept {
  scan<simd::u8x16>(s, result);
}

void jis_encode_scan(const byte* s, JisEncodeScan& result) noexcept {
  kernels().jis_encode_scan(s, result);
}

std::size_t jis_encode(const byte* in, std::size_t n, byte* out, std::size_t limit) noexcept {
  return kernels().jis_encode(in, n, out, limit, nullptr);
}

std::size_t jis_encode_text(const byte* in, std::size_t n, byte* out) noexcept {
  // Within its bound the encoding never passes the limit: one part is all.
  JisEncodeState state;
  state.zero_pairs_kept = true;
  return kernels().jis_encode(in, n, out, jis_encode_text_bound(n), &state);
}

std::size_t jis_encode_part(const byte* in, std::size_t n, byte* out, std::size_t room,
                            JisEncodeState& state) noexcept {
  return kernels().jis_encode(in, n, out, room, &state);
}

}  // namespace tegamix
