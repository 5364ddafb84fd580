// kernel_builds.cpp -- x86-64: the AVX2 forms of the decoders where the
// processor has AVX2 and the system saves its registers; the baseline
// (SSE2) for everything else.
#include "common/build_entries.h"
#include "common/x86/cpu_features.h"

namespace tegamix {
namespace {

constexpr Kernels builds[] = {
    {.name = "avx2",
     .jis_decode_part = jis_decode_part_avx2,
     .jis_encode = jis_encode_avx2,
     .b64decode = b64decode_avx2,
     .length_if_shorter = length_if_shorter_avx2},
    {.name = "baseline", .length_if_shorter = length_if_shorter_sse2},
};

}  // namespace

std::span<const Kernels> kernel_builds() noexcept {
  if (avx2_usable()) return builds;
  return std::span<const Kernels>(builds).subspan(1);
}

}  // namespace tegamix
