// kernel_builds.cpp -- 64-bit Windows: the x86-64 builds (the decoders' AVX2
// forms where the processor has AVX2 and the system saves its registers,
// base64 lines in AVX-512 where it has AVX-512 VBMI, the baseline with SSE2
// everywhere), with string lengths of their own, in AVX2
// and SSE2: msvcrt's are byte loops as Wine has it.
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
     .header_decode = header_decode_baseline,
     .bounded_length = bounded_length_avx2,
     .string_length = string_length_avx2,
     .length_if_shorter = length_if_shorter_avx2},
    {.name = "avx2",
     .jis_decode_part = jis_decode_part_avx2,
     .jis_encode = jis_encode_avx2,
     .jis_encode_scan = jis_encode_scan_avx2,
     .b64decode = b64decode_avx2,
     .header_decode = header_decode_baseline,
     .bounded_length = bounded_length_avx2,
     .string_length = string_length_avx2,
     .length_if_shorter = length_if_shorter_avx2},
    {.name = "baseline",
     .jis_decode_part = jis_decode_part_baseline,
     .jis_encode = jis_encode_baseline,
     .jis_encode_scan = jis_encode_scan_baseline,
     .b64decode = b64decode_baseline,
     .header_decode = header_decode_baseline,
     .bounded_length = bounded_length_sse2,
     .string_length = string_length_sse2,
     .length_if_shorter = length_if_shorter_sse2},
};

}  // namespace

std::span<const Kernels> kernel_builds() noexcept {
  const std::span<const Kernels> all(builds);
  if (avx512_vbmi_usable()) return all;
  if (avx2_usable()) return all.subspan(1);
  return all.subspan(2);
}

}  // namespace tegamix
