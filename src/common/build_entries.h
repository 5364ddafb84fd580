// build_entries.h -- the entry points of each build, as the per-architecture
// tables list them. `baseline` (declared in builds.h, the default of every
// row) is built with the target's own options (SSE2 on x86-64, none on
// i686); `sse2` and `avx2` in files built for them.
#pragma once

#include <cstddef>

#include "common/builds.h"

namespace tegamix {

#define TEGAMIX_KERNEL_ENTRIES(suffix)                                                             \
  std::size_t jis_decode_part_##suffix(const byte* in, std::size_t n, byte* out, std::size_t room, \
                                       JisDecodeState& state) noexcept;                            \
  std::size_t jis_encode_##suffix(const byte* in, std::size_t n, byte* out, std::size_t limit,     \
                                  JisEncodeState* parts) noexcept;                                 \
  void jis_encode_scan_##suffix(const byte* s, JisEncodeScan& scan) noexcept;                      \
  std::size_t b64decode_##suffix(const byte* in, std::size_t n, byte* out) noexcept;               \
  std::size_t header_decode_##suffix(byte* text, std::size_t n, byte* out) noexcept;

TEGAMIX_KERNEL_ENTRIES(sse2)
#undef TEGAMIX_KERNEL_ENTRIES

std::size_t jis_decode_part_avx2(const byte* in, std::size_t n, byte* out, std::size_t room,
                                 JisDecodeState& state) noexcept;
std::size_t b64decode_avx2(const byte* in, std::size_t n, byte* out) noexcept;
// With AVX-512 VBMI.
std::size_t b64decode_avx512(const byte* in, std::size_t n, byte* out) noexcept;
std::size_t jis_encode_avx2(const byte* in, std::size_t n, byte* out, std::size_t limit,
                            JisEncodeState* parts) noexcept;
void jis_encode_scan_avx2(const byte* s, JisEncodeScan& scan) noexcept;

// Word-at-a-time ones for C libraries whose own are byte loops (msvcrt as
// Wine has it), and their SSE2 builds.
std::size_t bounded_length_words(const char* s, std::size_t most) noexcept;
std::size_t bounded_length_sse2(const char* s, std::size_t most) noexcept;
std::size_t string_length_words(const char* s) noexcept;
std::size_t string_length_sse2(const char* s) noexcept;
std::size_t length_if_shorter_words(const char* text, const char* room) noexcept;
std::size_t length_if_shorter_sse2(const char* text, const char* room) noexcept;
// Their AVX2 builds, for 64-bit Windows.
std::size_t bounded_length_avx2(const char* s, std::size_t most) noexcept;
std::size_t string_length_avx2(const char* s) noexcept;
std::size_t length_if_shorter_avx2(const char* text, const char* room) noexcept;

}  // namespace tegamix
