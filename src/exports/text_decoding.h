// text_decoding.h -- the one decoding pipeline of the sub family and the
// receive family: a transfer decoding, then a charset conversion to Shift_JIS.
#pragma once

#include <cstddef>

#include "common/bytes.h"
#include "common/scratch.h"

namespace tegamix {

enum class TransferDecoding { none, quoted_printable, base64 };
enum class CharsetDecoding { none, iso2022jp, utf8 };

struct Decoding {
  TransferDecoding transfer;
  CharsetDecoding charset;
};

// A decoded text in scratch of its own: `length` bytes and a NUL, or
// `length == failed` when scratch could not be had.
struct DecodedText {
  Scratch buffer;
  std::size_t length = failed;
  const byte* data() const noexcept { return buffer.data(); }
};

// Decodes the n bytes at `text` (text[n] is NUL). Every stage reads its input
// as a string: a zero byte that a transfer decoding makes ends the text there.
// UTF-8 that the platform cannot convert gives the empty text.
DecodedText decode_text(Decoding decoding, const byte* text, std::size_t n) noexcept;

// The header decoder on the n bytes at `text`, which it consumes: text[0] is
// NUL on return, on every path.
DecodedText decode_header_text(byte* text, std::size_t n) noexcept;

}  // namespace tegamix
