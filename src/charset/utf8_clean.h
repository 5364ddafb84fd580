// utf8_clean.h -- the two cleaning passes of utf2shift.
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

// Rewrites the NUL-terminated text of length n in place: each C2 A0 becomes
// a space, then each E2 80 8B is removed. Returns the new length and moves
// the NUL.
std::size_t utf8_clean(byte* text, std::size_t n) noexcept;

}  // namespace tegamix
