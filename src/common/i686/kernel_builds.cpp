// kernel_builds.cpp -- i686: the SSE2 build where the processor has SSE2
// (with the decoders' AVX2 forms and AVX2 string lengths where it has AVX2
// too, and base64 lines in AVX-512 where it has AVX-512 VBMI), the plain
// scalar one elsewhere. The C library's string lengths are
// byte loops on some (msvcrt as Wine has it), so all three use their own.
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
     .header_decode = header_decode_sse2,
     .bounded_length = bounded_length_avx2,
     .string_length = string_length_avx2,
     .length_if_shorter = length_if_shorter_avx2},
    {.name = "avx2",
     .jis_decode_part = jis_decode_part_avx2,
     .jis_encode = jis_encode_avx2,
     .jis_encode_scan = jis_encode_scan_avx2,
     .b64decode = b64decode_avx2,
     .header_decode = header_decode_sse2,
     .bounded_length = bounded_length_avx2,
     .string_length = string_length_avx2,
     .length_if_shorter = length_if_shorter_avx2},
    {.name = "sse2",
     .jis_decode_part = jis_decode_part_sse2,
     .jis_encode = jis_encode_sse2,
     .jis_encode_scan = jis_encode_scan_sse2,
     .b64decode = b64decode_sse2,
     .header_decode = header_decode_sse2,
     .bounded_length = bounded_length_sse2,
     .string_length = string_length_sse2,
     .length_if_shorter = length_if_shorter_sse2},
    {.name = "plain",
     .bounded_length = bounded_length_words,
     .string_length = string_length_words,
     .length_if_shorter = length_if_shorter_words},
};

}  // namespace

std::span<const Kernels> kernel_builds() noexcept {
  const std::span<const Kernels> all(builds);
  if (!sse2_usable()) return all.subspan(3);
  if (!avx2_usable()) return all.subspan(2);
  if (!avx512_vbmi_usable()) return all.subspan(1);
  return all;
}

}  // namespace tegamix
