// builds.h -- the builds of the vector kernels, and which one runs.
//
// The routines that gain from vectors are built more than once where
// processors differ: on x86-64 once for every processor (SSE2) and once more
// where the decoder's AVX2 form pays; on i686 once with SSE2 and once as
// plain scalar code for processors without it (there the compiler would
// otherwise emulate each vector one element at a time). The processor is
// examined at the first call of a kernel, never at load. Every build gives
// the same results; tests run each build this processor has.
#pragma once

#include <cstddef>
#include <span>

#include "common/bytes.h"

namespace tegamix {

struct JisDecodeState;
struct JisEncodeState;
struct JisEncodeScan;

// The entry points a build has unless its row names others: the kernels
// built with the target's own options, and the C library's string lengths.
std::size_t jis_decode_part_baseline(const byte* in, std::size_t n, byte* out, std::size_t room,
                                     JisDecodeState& state) noexcept;
std::size_t jis_encode_baseline(const byte* in, std::size_t n, byte* out, std::size_t limit,
                                JisEncodeState* parts) noexcept;
void jis_encode_scan_baseline(const byte* s, JisEncodeScan& scan) noexcept;
std::size_t b64decode_baseline(const byte* in, std::size_t n, byte* out) noexcept;
std::size_t header_decode_baseline(byte* text, std::size_t n, byte* out) noexcept;
std::size_t bounded_length_libc(const char* s, std::size_t most) noexcept;
std::size_t string_length_libc(const char* s) noexcept;
std::size_t length_if_shorter_libc(const char* text, const char* room) noexcept;

// One build: an entry point for each kernel. The tables of builds
// (common/*/kernel_builds.cpp) name in each row only what differs from the
// baseline, so that a new kernel is a member here and a row there only where
// it has a build of its own.
struct Kernels {
  const char* name;
  std::size_t (*jis_decode_part)(const byte* in, std::size_t n, byte* out, std::size_t room,
                                 JisDecodeState& state) noexcept = jis_decode_part_baseline;
  // jis_encode, or with a state jis_encode_part.
  std::size_t (*jis_encode)(const byte* in, std::size_t n, byte* out, std::size_t limit,
                            JisEncodeState* parts) noexcept = jis_encode_baseline;
  // The text's length and a bound of its encoding (charset/jis_encode_scan.h).
  void (*jis_encode_scan)(const byte* s, JisEncodeScan& scan) noexcept = jis_encode_scan_baseline;
  std::size_t (*b64decode)(const byte* in, std::size_t n, byte* out) noexcept = b64decode_baseline;
  std::size_t (*header_decode)(byte* text, std::size_t n,
                               byte* out) noexcept = header_decode_baseline;
  // The length of the string at s, or `most` when it is at least that.
  std::size_t (*bounded_length)(const char* s, std::size_t most) noexcept = bounded_length_libc;
  // The length of the string at s.
  std::size_t (*string_length)(const char* s) noexcept = string_length_libc;
  // The length of the string at text when the string at room is longer,
  // `failed` otherwise: both in one pass.
  std::size_t (*length_if_shorter)(const char* text,
                                   const char* room) noexcept = length_if_shorter_libc;
};

// The builds this processor runs, fastest first (defined per architecture).
std::span<const Kernels> kernel_builds() noexcept;

// The build in use: the fastest, chosen at the first call.
const Kernels& kernels() noexcept;

// For tests: runs `build` (one of kernel_builds()) from now on, or, given
// nullptr, the fastest again.
void use_kernels(const Kernels* build) noexcept;

// Length of a NUL-terminated byte string.
inline std::size_t text_length(const void* text) noexcept {
  return kernels().string_length(static_cast<const char*>(text));
}

}  // namespace tegamix
