// bounded_length_avx2.cpp -- the string lengths 128 bytes at a time, as four
// 32-byte vectors, and the decoders' one-pass capacity test 64 at a time.
// This file is built for AVX2; it runs only where kernel_builds finds it
// (the lengths on Windows and i686, whose C library's lengths are byte loops
// under Wine; glibc's are as fast as these on x86-64).
#include "common/bounded_length_loop.h"
#include "common/build_entries.h"
#include "common/length_if_shorter_loop.h"
#include "common/simd.h"

namespace tegamix {
namespace {

constexpr auto has_zero = [](const char* p) {
  using V = simd::u8x32;
  const byte* b = reinterpret_cast<const byte*>(p);
  const V any = (simd::load<V>(b) == 0) | (simd::load<V>(b + 32) == 0) |
                (simd::load<V>(b + 64) == 0) | (simd::load<V>(b + 96) == 0);
  return simd::bitmask(any) != 0;
};

}  // namespace

std::size_t bounded_length_avx2(const char* s, std::size_t most) noexcept {
  return bounded_length_by<128>(s, most, has_zero);
}

std::size_t string_length_avx2(const char* s) noexcept {
  return string_length_by<128>(s, has_zero);
}

std::size_t length_if_shorter_avx2(const char* text, const char* room) noexcept {
  return length_if_shorter_by<simd::u8x32, 2>(text, room);
}

}  // namespace tegamix
