// utf8toshift.cpp -- the one UTF-8 to Shift_JIS delivery, for utf2shift and the
// string decoders.
#include "exports/utf8toshift.h"

#include "charset/codepage.h"
#include "common/scratch.h"
#include "exports/output_buffer.h"

namespace tegamix {

char* utf8toshift(const byte* utf8, std::size_t n, char* output) noexcept {
  // The Shift_JIS form is never longer than the UTF-8 and the converter writes
  // nothing past its result, so a buffer with room for n and the NUL takes it
  // directly.
  if (!output::overlaps(utf8, n + 1, output, n + 1) && output::has_room(output, n + 1)) {
    if (codepage::utf8_to_shift(utf8, n, as_bytes(output)) == failed) return output::refuse_emptying(output);
    return output;
  }
  Scratch result(n + 1);
  if (!result.ok()) return output::refuse_emptying(output);
  const std::size_t length = codepage::utf8_to_shift(utf8, n, result.data());
  if (length == failed || !output::fits_with_nul(output, length)) return output::refuse_emptying(output);
  return output::deliver(output, result.data(), length);
}

}  // namespace tegamix
