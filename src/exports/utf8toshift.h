// utf8toshift.h -- UTF-8 to Shift_JIS into a caller's buffer, under
// the test of the UTF-8 family: the result and its NUL within the capacity.
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

// Converts the n UTF-8 bytes at `utf8` (utf8[n] is NUL) into `output`, or
// makes it the empty string when the result does not fit or the conversion
// fails. Returns `output`.
char* utf8toshift(const byte* utf8, std::size_t n, char* output) noexcept;

}  // namespace tegamix
