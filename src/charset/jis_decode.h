// jis_decode.h -- ISO-2022-JP to Shift_JIS (the jis2shift core).
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

// Decodes the n bytes at `in` (in[n] must be the terminating NUL; it is the
// byte that a final ESC ( B copies) into `out`, which holds n + 1 bytes. The
// result ends at its first zero byte: that many bytes and a NUL are written,
// nothing after. Returns the result's length. `out` may equal `in`.
std::size_t jis_decode(const byte* in, std::size_t n, byte* out) noexcept;

}  // namespace tegamix
