// kernel_builds.cpp -- x86-64: the AVX2 forms of the decoders where the
// processor has AVX2 and the system saves its registers, with base64 lines
// in AVX-512 where it has AVX-512 VBMI; the baseline (SSE2) for everything
// else.
#include "common/build_entries.h"
#include "common/x86/cpu_features.h"

namespace tegamix {
namespace {

constexpr Kernels builds[] = {
    {.name = "avx512",
     .jis_decode_part = jis_decode_part_avx2,
     .jis_encode = jis_encode_avx2,
     .jis_encode_scan = jis_encode_scan_avx2,
     .b64decode = b64decode_avx512,
     .length_if_shorter = length_if_shorter_avx2},
    {.name = "avx2",
     .jis_decode_part = jis_decode_part_avx2,
     .jis_encode = jis_encode_avx2,
     .jis_encode_scan = jis_encode_scan_avx2,
     .b64decode = b64decode_avx2,
     .length_if_shorter = length_if_shorter_avx2},
    {.name = "baseline", .length_if_shorter = length_if_shorter_sse2},
};

}  // namespace

std::span<const Kernels> kernel_builds() noexcept {
  const std::span<const Kernels> all(builds);
  if (avx512_vbmi_usable()) return all;
  if (avx2_usable()) return all.subspan(1);
  return all.subspan(2);
}

}  // namespace tegamix
