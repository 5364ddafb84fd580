// quoted_printable.h -- the quoted-printable codec.
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

// Longest encoding of n bytes from column 0, NUL not counted: every byte
// escaped, and a soft break after every 25 escapes.
constexpr std::size_t qp_encode_bound(std::size_t n) noexcept { return 3 * n + 3 * (n / 25); }

// The capacities qp_encoding_fits tells apart: measuring a caller's buffer
// further tells nothing more.
constexpr std::size_t qp_capacity_to_measure(std::size_t n) noexcept {
  return 3 * n + 7 > qp_encode_bound(n) ? 3 * n + 7 : qp_encode_bound(n);
}

// The qencode test: a capacity above 3n + 6, which does not count soft
// breaks, and the encoding of the n bytes at `in` within it. The encoding is
// measured only when even its longest form would not fit.
bool qp_encoding_fits(const byte* in, std::size_t n, std::size_t capacity) noexcept;

// Exact length of the encoding of the n bytes at `in`, starting at `column`.
std::size_t qp_encoded_length(const byte* in, std::size_t n, unsigned column) noexcept;

// Encodes n bytes (CR and LF escaped like any control byte; "=" CR LF soft
// breaks keep lines within 76 columns) into `out`, continuing from `column`
// and leaving the final column count there; writes a NUL. `out` holds
// qp_encoded_length(...) + 1 bytes. Returns the encoding's length.
std::size_t qpencode(const byte* in, std::size_t n, byte* out, unsigned& column) noexcept;

// Leniently decodes the n characters at `in` (in[n] is NUL) into `out`, which
// holds n + 1 bytes: "=" CR LF gives nothing, other escapes follow the digit
// rule with remembered values. Writes a NUL after the bytes and returns their
// number, zero bytes included.
std::size_t qpdecode(const byte* in, std::size_t n, byte* out) noexcept;

}  // namespace tegamix
