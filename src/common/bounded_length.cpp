// bounded_length.cpp -- the C library's bounded string length, for the
// builds whose C library has a fast one.
#include <cstring>

#include "common/build_entries.h"

namespace tegamix {

std::size_t bounded_length_libc(const char* s, std::size_t most) noexcept {
  return ::strnlen(s, most);
}

}  // namespace tegamix
