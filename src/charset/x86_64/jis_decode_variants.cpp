// jis_decode_variants.cpp -- x86-64: the AVX2 build where the processor has
// AVX2 and the system saves its registers, and the one for all.
#include "charset/jis_decode_variants.h"

#include <cpuid.h>

namespace tegamix {

std::size_t jis_decode_part_32(const byte* in, std::size_t n, byte* out, std::size_t room,
                               JisDecodeState& state) noexcept;

namespace {

bool avx2_usable() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
  if ((c & kOsxsave) == 0 || (c & kAvx) == 0) return false;
  // The system must save the XMM and YMM registers (XCR0 bits 1 and 2).
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 6u) != 6u) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  constexpr unsigned kAvx2 = 1u << 5;
  return (b & kAvx2) != 0;
}

}  // namespace

std::span<const JisDecodePart> jis_decode_variants() noexcept {
  static constexpr JisDecodePart both[] = {jis_decode_part_32, jis_decode_part_16};
  static constexpr JisDecodePart baseline[] = {jis_decode_part_16};
  if (avx2_usable()) return both;
  return baseline;
}

}  // namespace tegamix
