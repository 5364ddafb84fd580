// jis_decode.h -- ISO-2022-JP to Shift_JIS (the jis2shift core).
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

// Room that `out` needs for n input bytes: the result is never longer than
// the input, and the decoder's whole-block stores stay behind its reading
// position.
constexpr std::size_t jis_decode_room(std::size_t n) noexcept { return n + 1; }

// Decodes the n bytes at `in` (in[n] must be the terminating NUL; it is the
// byte that a final ESC ( B copies) into `out`, which holds
// jis_decode_room(n) bytes and does not overlap `in`. The result ends at its
// first zero byte and is followed by a NUL; bytes of `out` after that NUL
// may have been overwritten. Returns the result's length.
std::size_t jis_decode(const byte* in, std::size_t n, byte* out) noexcept;

}  // namespace tegamix
