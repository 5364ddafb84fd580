// charset_exports.cpp -- jis2shift, shift2jis, shift2utf, utf2shift.
#include "charset/codepage.h"
#include "charset/jis_decode.h"
#include "charset/jis_encode_fitting.h"
#include "charset/utf8_clean.h"
#include "common/scratch.h"
#include "exports/output_buffer.h"
#include "exports/utf8toshift.h"
#include "tegamix.h"

using namespace tegamix;

extern "C" char* jis2shift(const char* text, char* output) {
  const std::size_t n = text_length(text);
  // The result is never longer than the text: with room for that much, and
  // the text itself or apart from it, the core writes straight there.
  if ((output == text || !output::overlaps(text, n + 1, output, n + 1)) &&
      output::has_room(output, n)) {
    jis_decode_through(as_bytes(text), n, as_bytes(output));
    return output;
  }
  Scratch result(jis_decode_room(n));
  if (!result.ok()) return output::refuse_emptying(output);
  const std::size_t length = jis_decode(as_bytes(text), n, result.data());
  if (!output::fits_within(output, length)) return output::refuse_emptying(output);
  return output::deliver(output, result.data(), length);
}

extern "C" char* shift2jis(const char* text, char* output) {
  const std::size_t n = text_length(text);
  // A caller with room for the longest result gets it straight, part by
  // part through a small buffer on the stack: no scratch as large as the
  // result, which a large text would have mapped afresh on every call.
  if (!output::overlaps(text, n + 1, output, jis_encode_bound(n) + 1) &&
      output::has_room(output, jis_encode_bound(n))) {
    byte part[4096 + jis_encode_slack];
    JisEncodeState state;
    std::size_t length = 0;
    while (!state.finished) {
      const std::size_t got = jis_encode_part(as_bytes(text), n, part, 4096, state);
      std::memcpy(output + length, part, got);
      length += got;
    }
    output[length] = '\0';
    return output;
  }
  // The capacity is measured only as far as each attempt of the core needs.
  Scratch result;
  const std::size_t length = jis_encode_fitting(
      as_bytes(text), n, [output](std::size_t most) { return output::capacity_up_to(output, most); },
      result);
  if (length == failed) return output::refuse_emptying(output);
  return output::deliver(output, result.data(), length);
}

extern "C" char* shift2utf(const char* text, char* output) {
  const std::size_t n = text_length(text);
  // The result goes straight into the caller's buffer when it fits: at once
  // when the buffer has room for the longest result, otherwise once the
  // result's length is known. The converter writes nothing past its result.
  // Scratch of 3n + 1 bytes would be mapped afresh for large texts and every
  // page of the result touched twice.
  const bool apart = !output::overlaps(text, n + 1, output, codepage::utf8_bound(n) + 1);
  if (apart) {
    if (!output::has_room(output, codepage::utf8_bound(n) + 1)) {
      const std::size_t length = codepage::shift_to_utf8_length(as_bytes(text), n);
      if (length == failed || !output::fits_with_nul(output, length)) return output::refuse_emptying(output);
    }
    if (codepage::shift_to_utf8(as_bytes(text), n, as_bytes(output)) == failed)
      return output::refuse_emptying(output);
    return output;
  }
  Scratch result(codepage::utf8_bound(n) + 1);
  if (!result.ok()) return output::refuse_emptying(output);
  const std::size_t length = codepage::shift_to_utf8(as_bytes(text), n, result.data());
  if (length == failed || !output::fits_with_nul(output, length)) return output::refuse_emptying(output);
  return output::deliver(output, result.data(), length);
}

extern "C" char* utf2shift(char* text, char* output) {
  // The caller keeps the cleaned text, whatever becomes of the conversion.
  const std::size_t n = utf8_clean(as_bytes(text), text_length(text));
  return utf8toshift(as_bytes(text), n, output);
}
