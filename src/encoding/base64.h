// base64.h -- the one base64 codec of the library.
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

// Length of the encoding of n bytes, NUL not counted: 4*ceil(n/3) characters
// plus CR LF after every 76th data character.
std::size_t b64_encoded_length(std::size_t n) noexcept;

// Encodes exactly n bytes (NUL bytes included) into 76-character lines, each
// 76th data character followed by CR LF, "=" pads at the end; writes a NUL.
// `out` holds b64_encoded_length(n) + 1 bytes. Returns the encoding's length.
std::size_t b64encode(const byte* in, std::size_t n, byte* out) noexcept;

// Leniently decodes the n characters at `in` (bytes outside the alphabet are
// skipped; "=" is a zero symbol and counts towards the call's pad count) into
// `out`, which holds n + 1 bytes; writes a NUL after the bytes. Returns the
// number of decoded bytes, zero bytes included.
std::size_t b64decode(const byte* in, std::size_t n, byte* out) noexcept;

}  // namespace tegamix
