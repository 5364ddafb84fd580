// codepage.h -- UTF-8 and Shift_JIS, the ANSI code page (code page 932).
//
// The one platform service the core uses. The Win32 backend goes through
// MultiByteToWideChar / WideCharToMultiByte; the POSIX backend converts
// directly with tables taken from that platform's behaviour, byte for byte.
// Neither ever fails on its input: malformed and unmappable text comes out
// as the platform's replacements (U+30FB and U+F8F0..U+F8F3 one way, "?" and
// best fits the other).
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix::codepage {

// Longest UTF-8 form of n Shift_JIS bytes: three bytes per byte.
constexpr std::size_t utf8_bound(std::size_t n) noexcept { return n * 3; }

// Converts the n Shift_JIS bytes at `in` (in[n] is NUL, and no byte before it)
// to UTF-8 into `out`, which holds utf8_bound(n) + 1 bytes, or the
// shift_to_utf8_length + 1 bytes of this text; writes a NUL after the result
// and nothing past it. Returns the result's length, or `failed` when the
// conversion failed.
std::size_t shift_to_utf8(const byte* in, std::size_t n, byte* out) noexcept;

// The length of shift_to_utf8's result for the same text, without writing
// it, or `failed`.
std::size_t shift_to_utf8_length(const byte* in, std::size_t n) noexcept;

// Converts the n UTF-8 bytes at `in` (in[n] is NUL, and no byte before it)
// to Shift_JIS into `out`, which holds n + 1 bytes (the Shift_JIS form is never
// longer); writes a NUL after the result and nothing past it. Returns the
// result's length, or `failed`.
std::size_t utf8_to_shift(const byte* in, std::size_t n, byte* out) noexcept;

// Both write nothing to `out` when they fail, which only the Win32 backend
// can (its scratch or the system service).

}  // namespace tegamix::codepage
