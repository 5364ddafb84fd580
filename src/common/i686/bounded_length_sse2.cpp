// bounded_length_sse2.cpp -- the string lengths sixteen bytes at a time, and
// the decoders' one-pass capacity test 64 at a time. This file is built for
// SSE2 (the baseline on x86-64); it runs only where kernel_builds finds it.
#include "common/bounded_length_loop.h"
#include "common/build_entries.h"
#include "common/length_if_shorter_loop.h"
#include "common/simd.h"

namespace tegamix {
namespace {

constexpr auto has_zero = [](const char* p) {
  const auto v = simd::load<simd::u8x16>(reinterpret_cast<const byte*>(p));
  return simd::bitmask(v == 0) != 0;
};

}  // namespace

std::size_t bounded_length_sse2(const char* s, std::size_t most) noexcept {
  return bounded_length_by<16>(s, most, has_zero);
}

std::size_t string_length_sse2(const char* s) noexcept { return string_length_by<16>(s, has_zero); }

std::size_t length_if_shorter_sse2(const char* text, const char* room) noexcept {
  return length_if_shorter_by<simd::u8x16, 4>(text, room);
}

}  // namespace tegamix
