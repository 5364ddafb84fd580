// base64_decode_avx512.cpp -- the base64 decoder whose lines go 64
// characters at a time with AVX-512 (byte permutes for the symbol table and
// the packing, masked loads and stores for each line's exact length); the
// rest as in the AVX2 build. This file alone is built for AVX-512 VBMI; it
// runs only where kernel_builds finds it.
#include <immintrin.h>

#include "common/build_entries.h"
#include "encoding/base64_decode_loop.h"

namespace tegamix {
namespace {

// Symbol values of the characters 0 to 127, 0x80 for every other one ("="
// among them); characters from 128 up are foreign by their own high bit.
constexpr std::array<byte, 128> make_values() {
  std::array<byte, 128> t{};
  for (std::size_t c = 0; c < 128; ++c) t[c] = kSymbols[c] < 64 ? kSymbols[c] : 0x80;
  return t;
}
alignas(64) constexpr std::array<byte, 128> kValues = make_values();

// The `count` characters at p (at most 64): their values, and whether all
// are alphabet characters.
inline bool clean_chunk(const byte* p, std::size_t count, __m512i* values) noexcept {
  const __mmask64 take = count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
  const __m512i c = _mm512_maskz_loadu_epi8(take, p);
  const __m512i low = _mm512_load_si512(kValues.data());
  const __m512i high = _mm512_load_si512(kValues.data() + 64);
  const __m512i v = _mm512_permutex2var_epi8(low, c, high);
  *values = v;
  return (_mm512_movepi8_mask(_mm512_or_si512(v, c)) & take) == 0;
}

// The bytes of `count` symbol values (a multiple of 4) to o, exactly.
inline void put_chunk(__m512i values, std::size_t count, byte* o) noexcept {
  const __m512i twelve = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
  const __m512i group = _mm512_madd_epi16(twelve, _mm512_set1_epi32(0x00011000));
  // Bytes 2, 1, 0 of each 32-bit group, in order.
  alignas(64) static constexpr std::array<byte, 64> order = [] {
    std::array<byte, 64> t{};
    for (std::size_t k = 0; k < 48; ++k) t[k] = static_cast<byte>(k / 3 * 4 + 2 - k % 3);
    return t;
  }();
  // (The unmasked permute trips GCC 12's uninitialised-value warning.)
  const __m512i packed =
      _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_load_si512(order.data()), group);
  const std::size_t bytes = count / 4 * 3;
  const __mmask64 put = bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1;
  _mm512_mask_storeu_epi8(o, put, packed);
}

// decode_lines (base64_decode_loop.h) with a line of up to 128 characters in
// two 64-character chunks, each loaded and stored to its exact length.
void decode_lines_avx512(const byte*& p, const byte* end, byte*& o) noexcept {
  std::size_t length, ending;
  if (!first_line<simd::u8x32>(p, end, length, ending)) return;
  const byte first_end = p[length];
  const std::size_t second = length > 64 ? length - 64 : 0;
  const std::size_t first = length - second;
  while (static_cast<std::size_t>(end - p) >= length + ending) {
    if (p[length] != first_end || p[length + ending - 1] != '\n') return;
    // All of the line is tested before any of it is written.
    __m512i a, b = _mm512_setzero_si512();
    bool clean = clean_chunk(p, first, &a);
    if (second > 0) clean &= clean_chunk(p + 64, second, &b);
    if (!clean) return;
    put_chunk(a, first, o);
    if (second > 0) put_chunk(b, second, o + 48);
    p += length + ending;
    o += length / 4 * 3;
  }
}

}  // namespace

std::size_t b64decode_avx512(const byte* in, std::size_t n, byte* out) noexcept {
  return decode<simd::u8x32, decode_lines_avx512>(in, n, out);
}

}  // namespace tegamix
