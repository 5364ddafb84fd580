// bytes.h -- the byte type and the few helpers every routine shares.
#pragma once

#include <cstddef>
#include <cstring>

namespace tegamix {

using byte = unsigned char;

// Names: code page 932 text is "shift" (shift_to_utf8, put_shift), after
// Shift_JIS; "cp932" names only the platform's mapping tables. Every codec
// takes (input, length, output[, more]) and returns a std::size_t length,
// or `failed` where it can fail.

inline const byte* as_bytes(const char* text) noexcept {
  return reinterpret_cast<const byte*>(text);
}
inline byte* as_bytes(char* text) noexcept { return reinterpret_cast<byte*>(text); }

// Reported by routines whose result can fail (allocation, platform conversion).
inline constexpr std::size_t failed = static_cast<std::size_t>(-1);

}  // namespace tegamix
