// output_buffer.h -- the output-buffer convention, in one place.
//
// The caller's buffer has as much room as the length of the string it holds
// on entry (its capacity). A result is written from byte 0 with one NUL, or
// the buffer becomes the empty string; nothing else of it is touched. Each
// family has its own test of whether a result of length L may be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/builds.h"
#include "common/bytes.h"

namespace tegamix::output {

// Whether the buffer's capacity is at least `need`. Only as much of the
// buffer is measured as the answer takes: a caller's buffer may be far
// longer than any result.
inline bool has_room(const char* out, std::size_t need) noexcept {
  return kernels().bounded_length(out, need) == need;
}

// The capacity, or `most` when it is at least that.
inline std::size_t capacity_up_to(const char* out, std::size_t most) noexcept {
  return kernels().bounded_length(out, most);
}

// The length of `text` when the buffer's capacity is above it, `failed`
// otherwise: the decoders' test, in one pass over both strings.
inline std::size_t text_length_below_capacity(const char* text, const char* out) noexcept {
  return kernels().length_if_shorter(text, out);
}

// The families' tests for a result of `length` bytes.
inline bool fits_within(const char* out, std::size_t length) noexcept {
  return has_room(out, length);
}
inline bool fits_with_nul(const char* out, std::size_t length) noexcept {
  return has_room(out, length + 1);
}

// The two ways of refusing a result. The conversion families empty the
// buffer; the receive family leaves it exactly as it was, so that the caller
// can tell a refused line from an empty one.
inline char* refuse_emptying(char* out) noexcept {
  out[0] = '\0';
  return out;
}
inline char* refuse_untouched(char* out) noexcept { return out; }

// Copies a result of `length` bytes and its NUL into out.
inline char* deliver(char* out, const byte* result, std::size_t length) noexcept {
  std::memmove(out, result, length);
  out[length] = '\0';
  return out;
}

// The test shared by the sub family, the UTF-8 conversions and the receive
// family: the result and its NUL within the capacity. `length` may be
// `failed`, which is never delivered.
inline bool deliverable(const char* out, std::size_t length) noexcept {
  return length != failed && fits_with_nul(out, length);
}

// Delivers under that test, or refuses by emptying the buffer.
inline char* deliver_or_empty(char* out, const byte* result, std::size_t length) noexcept {
  if (!deliverable(out, length)) return refuse_emptying(out);
  return deliver(out, result, length);
}

// Delivers under that test and says so, or leaves the buffer untouched.
inline bool deliver_or_keep(char* out, const byte* result, std::size_t length) noexcept {
  if (!deliverable(out, length)) {
    refuse_untouched(out);
    return false;
  }
  deliver(out, result, length);
  return true;
}

// Whether [a, a + an) and [b, b + bn) share a byte; a converter that writes
// straight into the caller's buffer must not overwrite input it has yet to read.
inline bool overlaps(const void* a, std::size_t an, const void* b, std::size_t bn) noexcept {
  const auto pa = reinterpret_cast<std::uintptr_t>(a);
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + bn && pb < pa + an;
}

// Whether an export's published capacity (exports/export_contracts.h) is the
// room its test and its core need, for the text lengths a compiler can try.
template <class Published, class Needed>
constexpr bool same_capacity(Published published, Needed needed) noexcept {
  for (std::size_t n = 0; n < 2000; ++n)
    if (published(n) != needed(n)) return false;
  for (std::size_t n = 1u << 20; n < (std::size_t{1} << 30); n = n * 3 + 1)
    if (published(n) != needed(n)) return false;
  return true;
}

}  // namespace tegamix::output
