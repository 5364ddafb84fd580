// charset_exports.cpp -- jis2shift, shift2jis, shift2utf, utf2shift.
#include <algorithm>

#include "charset/codepage.h"
#include "charset/jis_decode.h"
#include "charset/jis_encode.h"
#include "charset/utf8_clean.h"
#include "common/scratch.h"
#include "exports/output_buffer.h"
#include "tegamix.h"

using namespace tegamix;

extern "C" char* jis2shift(const char* text, char* output) {
  const std::size_t n = text_length(text);
  const std::size_t cap = output::capacity(output);
  // The result is never longer than the input and the decoder writes behind
  // its reading position, so a buffer with that much room, the input's own
  // included, takes the result directly.
  if (cap >= n && (output == text || !output::overlaps(text, n + 1, output, cap + 1))) {
    jis_decode(as_bytes(text), n, as_bytes(output));
    return output;
  }
  Scratch result(n + 1);
  if (!result.ok()) return output::refuse(output);
  const std::size_t length = jis_decode(as_bytes(text), n, result.data());
  if (!output::fits_within(length, cap)) return output::refuse(output);
  return output::deliver(output, result.data(), length);
}

extern "C" char* shift2jis(const char* text, char* output) {
  const std::size_t n = text_length(text);
  const std::size_t cap = output::capacity(output);
  const std::size_t bound = jis_encode_bound(n);
  if (cap >= bound + jis_encode_slack && !output::overlaps(text, n + 1, output, cap + 1)) {
    jis_encode(as_bytes(text), n, as_bytes(output), cap);
    return output;
  }
  // Scratch no larger than the caller could accept: the encoder gives up as
  // soon as the result passes the capacity.
  Scratch result(std::min(cap, bound) + jis_encode_slack);
  if (!result.ok()) return output::refuse(output);
  const std::size_t length = jis_encode(as_bytes(text), n, result.data(), cap);
  if (length == failed) return output::refuse(output);
  return output::deliver(output, result.data(), length);
}

extern "C" char* shift2utf(const char* text, char* output) {
  const std::size_t n = text_length(text);
  const std::size_t cap = output::capacity(output);
  if (cap > codepage::utf8_bound(n) && !output::overlaps(text, n + 1, output, cap + 1)) {
    if (codepage::ansi_to_utf8(as_bytes(text), n, as_bytes(output)) == failed)
      return output::refuse(output);
    return output;
  }
  Scratch result(codepage::utf8_bound(n) + 1);
  if (!result.ok()) return output::refuse(output);
  const std::size_t length = codepage::ansi_to_utf8(as_bytes(text), n, result.data());
  if (length == failed || !output::fits_with_nul(length, cap)) return output::refuse(output);
  return output::deliver(output, result.data(), length);
}

extern "C" char* utf2shift(char* text, char* output) {
  const std::size_t cap = output::capacity(output);
  // The caller keeps the cleaned text, whatever becomes of the conversion.
  const std::size_t n = utf8_clean(as_bytes(text), text_length(text));
  if (cap > n && !output::overlaps(text, n + 1, output, cap + 1)) {
    if (codepage::utf8_to_ansi(as_bytes(text), n, as_bytes(output)) == failed)
      return output::refuse(output);
    return output;
  }
  Scratch result(n + 1);
  if (!result.ok()) return output::refuse(output);
  const std::size_t length = codepage::utf8_to_ansi(as_bytes(text), n, result.data());
  if (length == failed || !output::fits_with_nul(length, cap)) return output::refuse(output);
  return output::deliver(output, result.data(), length);
}
