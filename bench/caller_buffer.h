// caller_buffer.h -- an output buffer prepared the way a caller of the
// library must prepare one: capacity c is offered as c fill bytes and a NUL.
//
// Refilling the whole buffer before every call would cost more than many of
// the calls measured, so the buffer is filled once and, after each call, only
// the bytes a call may change (its result and the NUL after it) are filled
// again. intact() tells whether that was enough, i.e. whether the call kept to
// the convention and left every byte after its result alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#if defined(_WIN32) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bench {

// The caller's strlen. msvcrt's, as Wine has it, is a byte loop (about
// 1.5 GB/s), which a Windows caller's would not be and which would count
// against the DLL; on Windows the harness (built with SSE2) uses its own.
inline std::size_t result_length(const char* s) {
#if defined(_WIN32) && defined(__SSE2__)
  std::size_t i = 0;
  while ((reinterpret_cast<std::uintptr_t>(s + i) & 15) != 0) {
    if (s[i] == 0) return i;
    ++i;
  }
  // Four aligned blocks at a time while none holds the NUL, as the vector
  // strlen of a native C library reads; aligned blocks never cross into
  // another page.
  const __m128i zero = _mm_setzero_si128();
  const auto block = [s](std::size_t at) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(s + at));
  };
  while ((reinterpret_cast<std::uintptr_t>(s + i) & 63) != 0) {
    const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(block(i), zero));
    if (zeros != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(zeros)));
    i += 16;
  }
  for (;; i += 64) {
    const __m128i low = _mm_min_epu8(block(i), block(i + 16));
    const __m128i high = _mm_min_epu8(block(i + 32), block(i + 48));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(low, high), zero)) != 0) break;
  }
  for (;; i += 16) {
    const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(block(i), zero));
    if (zeros != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(zeros)));
  }
#else
  return std::strlen(s);
#endif
}

class CallerBuffer {
 public:
  static constexpr char fill = 'x';

  explicit CallerBuffer(std::size_t max_capacity)
      : bytes_(max_capacity + 1, fill), max_(max_capacity), capacity_(max_capacity) {
    bytes_[capacity_] = '\0';
  }

  char* data() { return bytes_.data(); }
  std::size_t capacity() const { return capacity_; }

  // Offers a capacity of c (at most the one given at construction); the
  // buffer must be in its refilled state.
  void offer(std::size_t c) {
    if (capacity_ < max_) bytes_[capacity_] = fill;  // the last byte stays the NUL
    capacity_ = c < max_ ? c : max_;
    bytes_[capacity_] = '\0';
  }

  // Fills the result and its NUL again; returns the result's length. A result
  // as long as the capacity ends on the buffer's own NUL, which stays.
  std::size_t refill() {
    const std::size_t length = result_length(bytes_.data());
    std::memset(bytes_.data(), fill, length < capacity_ ? length + 1 : length);
    return length;
  }

  // Fills the whole capacity again, as a caller reusing the buffer does;
  // returns the result's length. For short results, and for decoders whose
  // result holds zero bytes before its NUL.
  std::size_t refill_all() {
    const std::size_t length = result_length(bytes_.data());
    std::memset(bytes_.data(), fill, capacity_);
    return length;
  }

  std::string result() const { return std::string(bytes_.data()); }

  // Whether, after refill(), the buffer is again as first filled: fill bytes
  // everywhere but the NUL at the capacity and the one at the end.
  bool intact() const {
    for (std::size_t i = 0; i < max_; ++i)
      if (bytes_[i] != (i == capacity_ ? '\0' : fill)) return false;
    return bytes_[max_] == '\0';
  }

 private:
  std::vector<char> bytes_;
  std::size_t max_;
  std::size_t capacity_;
};

}  // namespace bench
