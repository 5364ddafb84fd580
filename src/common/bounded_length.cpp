// bounded_length.cpp -- the C library's string lengths, for the builds
// whose C library has fast ones.
#include <cstring>

#include "common/build_entries.h"

namespace tegamix {

std::size_t bounded_length_libc(const char* s, std::size_t most) noexcept {
  return ::strnlen(s, most);
}

std::size_t string_length_libc(const char* s) noexcept { return std::strlen(s); }

std::size_t length_if_shorter_libc(const char* text, const char* room) noexcept {
  const std::size_t n = std::strlen(text);
  return ::strnlen(room, n + 1) > n ? n : failed;
}

}  // namespace tegamix
