// kernel_builds.cpp -- i686: the SSE2 build where the processor has SSE2,
// the plain scalar one elsewhere. The C library's bounded string length is
// a byte loop on some (msvcrt as Wine has it), so both use their own.
#include <cpuid.h>

#include "common/build_entries.h"

namespace tegamix {
namespace {

bool sse2_usable() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  constexpr unsigned kSse2 = 1u << 26;
  return (d & kSse2) != 0;
}

constexpr Kernels builds[] = {
    {"sse2", jis_decode_part_sse2, jis_encode_sse2, b64decode_sse2, header_decode_sse2,
     bounded_length_sse2},
    {"plain", jis_decode_part_baseline, jis_encode_baseline, b64decode_baseline,
     header_decode_baseline, bounded_length_words},
};

}  // namespace

std::span<const Kernels> kernel_builds() noexcept {
  if (sse2_usable()) return builds;
  return std::span<const Kernels>(builds).subspan(1);
}

}  // namespace tegamix
