// bounded_length_words.cpp -- the string lengths four bytes at a time.
#include "common/bounded_length_loop.h"
#include "common/build_entries.h"

namespace tegamix {
namespace {

constexpr auto has_zero = [](const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  // A borrow can wrongly flag a 0x01 byte, but only above a true zero byte, so the yes-or-no
  // answer stays exact.
  return ((w - 0x01010101u) & ~w & 0x80808080u) != 0;
};

}  // namespace

std::size_t bounded_length_words(const char* s, std::size_t most) noexcept {
  return bounded_length_by<4>(s, most, has_zero);
}

std::size_t string_length_words(const char* s) noexcept { return string_length_by<4>(s, has_zero); }

std::size_t length_if_shorter_words(const char* text, const char* room) noexcept {
  const std::size_t n = string_length_words(text);
  // With "abc" in text, n is 3 and room must hold four bytes before any NUL; an equal length
  // fails.
  return bounded_length_words(room, n + 1) > n ? n : failed;
}

}  // namespace tegamix
