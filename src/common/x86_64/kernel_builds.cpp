// kernel_builds.cpp -- x86-64: the AVX2 form of the decoder where the
// processor has AVX2 and the system saves its registers; the baseline
// (SSE2) for everything else.
#include <cpuid.h>

#include "common/build_entries.h"

namespace tegamix {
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

constexpr Kernels builds[] = {
    {"avx2", jis_decode_part_avx2, jis_encode_baseline, b64decode_baseline, header_decode_baseline,
     bounded_length_libc},
    {"baseline", jis_decode_part_baseline, jis_encode_baseline, b64decode_baseline,
     header_decode_baseline, bounded_length_libc},
};

}  // namespace

std::span<const Kernels> kernel_builds() noexcept {
  if (avx2_usable()) return builds;
  return std::span<const Kernels>(builds).subspan(1);
}

}  // namespace tegamix
