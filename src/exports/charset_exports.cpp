// charset_exports.cpp -- jis2shift, shift2jis, shift2utf, utf2shift.
#include "charset/codepage.h"
#include "charset/jis_decode.h"
#include "charset/jis_encode_fitting.h"
#include "charset/jis_encode_scan.h"
#include "charset/utf8_clean.h"
#include "common/scratch.h"
#include "exports/export_contracts.h"
#include "exports/output_buffer.h"
#include "tegamix.h"

using namespace tegamix;

// The published capacities are the room each core needs: a result never
// longer than the text (jis2shift, utf2shift), the encoder's bound
// (shift2jis, a result as long as the capacity fits), three bytes a byte and
// the NUL (shift2utf).
static_assert(output::same_capacity(contracts::contract("jis2shift").capacity,
                                    [](std::size_t n) { return jis_decode_room(n) - 1; }));
static_assert(output::same_capacity(contracts::contract("shift2jis").capacity, jis_encode_bound));
static_assert(output::same_capacity(contracts::contract("shift2utf").capacity,
                                    [](std::size_t n) { return codepage::utf8_bound(n) + 1; }));
static_assert(output::same_capacity(contracts::contract("utf2shift").capacity,
                                    [](std::size_t n) { return n + 1; }));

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
  // One pass finds the text's length and a bound of its result: a caller
  // whose buffer holds the bound, apart from the text, gets the result
  // written straight there, with no scratch and no copy.
  JisEncodeScan scan;
  jis_encode_scan(as_bytes(text), scan);
  const std::size_t n = scan.length;
  // (On a 32-bit host a text of some 800 MB could have a bound past the
  // address space; it takes the measured way.)
  constexpr std::size_t longest_text = (static_cast<std::size_t>(-1) - 4) / 5;
  if (n <= longest_text && !output::overlaps(text, n + 1, output, scan.bound + 1) &&
      output::has_room(output, scan.bound)) {
    jis_encode_through(as_bytes(text), n, as_bytes(output), scan.holds_unit_separator);
    return output;
  }
  // The capacity is measured only as far as each attempt of the core needs.
  Scratch result;
  const std::size_t length = jis_encode_fitting(
      as_bytes(text), n,
      [output](std::size_t most) { return output::capacity_up_to(output, most); }, result);
  if (length == failed) return output::refuse_emptying(output);
  return output::deliver(output, result.data(), length);
}

extern "C" char* shift2utf(const char* text, char* output) {
  const std::size_t n = text_length(text);
  // The converter writes nothing past its result, so the caller's buffer
  // takes it directly when it fits: at once when it has room for the longest
  // result, otherwise once the result's length is known. Scratch of three
  // times the text would be mapped afresh for large texts and every page of
  // the result touched twice. (On a 32-bit host the longest result of a text
  // of some 1.4 GB lies past the address space: only the length can tell.)
  constexpr std::size_t longest_text = (static_cast<std::size_t>(-1) - 2) / 3;
  if (n <= longest_text) {
    const std::size_t longest = codepage::utf8_bound(n) + 1;
    if (!output::overlaps(text, n + 1, output, longest + 1) && output::has_room(output, longest)) {
      if (codepage::shift_to_utf8(as_bytes(text), n, as_bytes(output)) == failed)
        return output::refuse_emptying(output);
      return output;
    }
  }
  const std::size_t length = codepage::shift_to_utf8_length(as_bytes(text), n);
  if (length == failed || !output::fits_with_nul(output, length))
    return output::refuse_emptying(output);
  if (!output::overlaps(text, n + 1, output, length + 1)) {
    if (codepage::shift_to_utf8(as_bytes(text), n, as_bytes(output)) == failed)
      return output::refuse_emptying(output);
    return output;
  }
  // A buffer that overlaps the text: through scratch of the result's size.
  Scratch result(length + 1);
  if (!result.ok() || codepage::shift_to_utf8(as_bytes(text), n, result.data()) == failed)
    return output::refuse_emptying(output);
  return output::deliver(output, result.data(), length);
}

extern "C" char* utf2shift(char* text, char* output) {
  // The caller keeps the cleaned text, whatever becomes of the conversion.
  const std::size_t n = utf8_clean(as_bytes(text), text_length(text));
  const byte* utf8 = as_bytes(text);
  // The Shift_JIS form is never longer than the UTF-8 and the converter writes
  // nothing past its result, so a buffer with room for n and the NUL takes it
  // directly.
  if (!output::overlaps(utf8, n + 1, output, n + 1) && output::has_room(output, n + 1)) {
    if (codepage::utf8_to_shift(utf8, n, as_bytes(output)) == failed)
      return output::refuse_emptying(output);
    return output;
  }
  Scratch result(n + 1);
  if (!result.ok()) return output::refuse_emptying(output);
  const std::size_t length = codepage::utf8_to_shift(utf8, n, result.data());
  if (length == failed || !output::fits_with_nul(output, length))
    return output::refuse_emptying(output);
  return output::deliver(output, result.data(), length);
}
