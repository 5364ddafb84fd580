// header_decode.h -- MIME header text to Shift_JIS (headerdecode).
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

// Decodes the NUL-terminated header text of length n: RFC 2047 encoded words
// and RFC 2231 values found through the fixed prefix table, then one
// conversion of the whole line by the character set of the last word. Writes
// the result and a NUL into `out`, which holds n + 1 bytes, and returns its
// length (up to its first zero byte), or `failed` when scratch could not be
// had. Consumes the text: text[0] is NUL on return.
std::size_t header_decode(byte* text, std::size_t n, byte* out) noexcept;

}  // namespace tegamix
