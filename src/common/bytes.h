// bytes.h -- the byte type and the few helpers every routine shares.
#pragma once

#include <cstddef>
#include <cstring>

namespace tegamix {

using byte = unsigned char;

// Length of a NUL-terminated byte string.
inline std::size_t text_length(const void* text) noexcept {
  return std::strlen(static_cast<const char*>(text));
}

inline const byte* as_bytes(const char* text) noexcept {
  return reinterpret_cast<const byte*>(text);
}
inline byte* as_bytes(char* text) noexcept { return reinterpret_cast<byte*>(text); }

// Reported by routines whose result can fail (allocation, platform conversion).
inline constexpr std::size_t failed = static_cast<std::size_t>(-1);

}  // namespace tegamix
