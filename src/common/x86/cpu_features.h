// cpu_features.h -- what an x86 processor offers the kernel builds, from
// CPUID (and XGETBV for what the system saves). Internal linkage.
#pragma once

#include <cpuid.h>

namespace tegamix {
namespace {

inline bool sse2_usable() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  constexpr unsigned kSse2 = 1u << 26;
  return (d & kSse2) != 0;
}

inline bool avx2_usable() noexcept {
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

// AVX2, and AVX-512 with byte and word lanes and byte permutes (F, BW,
// VBMI), with the opmask and ZMM registers saved (XCR0 bits 5 to 7).
inline bool avx512_vbmi_usable() noexcept {
  if (!avx2_usable()) return false;
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 0xE0u) != 0xE0u) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  constexpr unsigned kAvx512f = 1u << 16, kAvx512bw = 1u << 30, kAvx512vbmi = 1u << 1;
  return (b & kAvx512f) != 0 && (b & kAvx512bw) != 0 && (c & kAvx512vbmi) != 0;
}

}  // namespace
}  // namespace tegamix
