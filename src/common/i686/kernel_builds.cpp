// kernel_builds.cpp -- i686: the SSE2 build where the processor has SSE2
// (with the decoder's AVX2 form where it has AVX2 too), the plain scalar one
// elsewhere. The C library's string lengths are byte loops on some (msvcrt
// as Wine has it), so all three use their own.
#include "common/build_entries.h"
#include "common/x86/cpu_features.h"

namespace tegamix {
namespace {

constexpr Kernels builds[] = {
    {"avx2", jis_decode_part_avx2, jis_encode_sse2, b64decode_sse2, header_decode_sse2,
     bounded_length_sse2, string_length_sse2},
    {"sse2", jis_decode_part_sse2, jis_encode_sse2, b64decode_sse2, header_decode_sse2,
     bounded_length_sse2, string_length_sse2},
    {"plain", jis_decode_part_baseline, jis_encode_baseline, b64decode_baseline,
     header_decode_baseline, bounded_length_words, string_length_words},
};

}  // namespace

std::span<const Kernels> kernel_builds() noexcept {
  const std::span<const Kernels> all(builds);
  if (!sse2_usable()) return all.subspan(2);
  if (!avx2_usable()) return all.subspan(1);
  return all;
}

}  // namespace tegamix
