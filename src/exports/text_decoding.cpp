// text_decoding.cpp -- every stage writes a fresh scratch buffer, since no
// stage makes its text longer: n + 1 bytes always hold its result.
#include "exports/text_decoding.h"

#include <cstring>

#include "charset/codepage.h"
#include "charset/jis_decode.h"
#include "common/builds.h"
#include "encoding/base64.h"
#include "encoding/quoted_printable.h"
#include "header/header_decode.h"

namespace tegamix {

DecodedText decode_text(Decoding decoding, const byte* text, std::size_t n) noexcept {
  DecodedText result;
  Scratch transferred;
  const byte* stage = text;
  // The length of whatever stage points at, so the charset step below works the same with or
  // without a transfer decoding.
  std::size_t m = n;
  if (decoding.transfer != TransferDecoding::none) {
    transferred = Scratch(n + 1);
    // The length still holds its default, failed, which is how callers tell missing scratch from
    // an empty text.
    if (!transferred.ok()) return result;
    if (decoding.transfer == TransferDecoding::quoted_printable)
      qpdecode(text, n, transferred.data());
    else
      b64decode(text, n, transferred.data());
    stage = transferred.data();
    // Measured again because decoding shrinks the text: base64 "QUJD" has n = 4 but gives "ABC", m
    // = 3.
    m = text_length(stage);
  }
  switch (decoding.charset) {
    case CharsetDecoding::none:
      if (decoding.transfer != TransferDecoding::none) {
        // Hands the decoded buffer over instead of copying it.
        result.buffer = static_cast<Scratch&&>(transferred);
      } else {
        result.buffer = Scratch(m + 1);
        if (!result.buffer.ok()) return result;
        // The extra byte carries the NUL across.
        std::memcpy(result.buffer.data(), stage, m + 1);
      }
      result.length = m;
      break;
    case CharsetDecoding::iso2022jp:
      result.buffer = Scratch(jis_decode_room(m));
      if (!result.buffer.ok()) return result;
      result.length = jis_decode(stage, m, result.buffer.data());
      break;
    case CharsetDecoding::utf8:
      result.buffer = Scratch(m + 1);
      if (!result.buffer.ok()) return result;
      result.length = codepage::utf8_to_shift(stage, m, result.buffer.data());
      // Turned into a zero length, so that the receive family returns 0 for unconvertible text and
      // keeps -1 for failed.
      if (result.length == failed) {
        result.buffer.data()[0] = 0;
        result.length = 0;
      }
      break;
  }
  return result;
}

DecodedText decode_header_text(byte* text, std::size_t n) noexcept {
  DecodedText result;
  result.buffer = Scratch(n + 1);
  if (!result.buffer.ok()) {
    // header_decode, which otherwise empties the text, is not reached here.
    text[0] = 0;
    return result;
  }
  result.length = header_decode(text, n, result.buffer.data());
  return result;
}

}  // namespace tegamix
