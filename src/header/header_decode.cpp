// header_decode.cpp -- the header decoder: its baseline build, and the entry
// point that runs the build in use.
#include "header/header_decode.h"

#include "common/build_entries.h"
#include "header/header_decode_loop.h"

namespace tegamix {

std::size_t header_decode_baseline(byte* text, std::size_t n, byte* out) noexcept {
  return decode_header(text, n, out);
}

std::size_t header_decode(byte* text, std::size_t n, byte* out) noexcept {
  return kernels().header_decode(text, n, out);
}

}  // namespace tegamix
