// jis_encode_scan_loop.h -- one pass over a Shift_JIS text that finds its
// length and a bound of its ISO-2022-JP form's length, so that a caller's
// buffer that holds the bound can take the result straight away. Built once
// per build of the encoder (common/builds.h); everything here has internal
// linkage.
//
// The bound counts what the encoder adds to the text's length: one byte for
// each half-width katakana, six for each entry into two-byte mode (its
// ESC $ B and the ESC ( B that leaves it), and one for a lead byte at the
// very end, which takes the NUL as its partner. Two-byte mode is entered
// only at a lead byte or a katakana that follows a character copied as it
// is (or the start), and such a character is one byte. So the bound needs
// only to know which bytes start characters: a lead byte takes the byte
// after it whatever that is, so a byte is a second byte exactly when the run
// of lead-class bytes before it is of odd length (every such run starts a
// character). A voiced pair's mark is taken for a katakana of its own, which
// only raises the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "charset/jis_encode_scan.h"
#include "charset/shift_jis_classes.h"
#include "common/exact_reads.h"
#include "common/simd.h"
#include "common/words.h"

namespace tegamix {
namespace {

// One byte at a time: the definition that the block form follows.
inline void scan_bytes(const byte* s, JisEncodeScan& scan) noexcept {
  std::size_t i = 0, kana = 0, enters = 0;
  bool second = false, after_copied = true, unit = false;
  for (; s[i] != 0; ++i) {
    const byte b = s[i];
    unit |= b == 0x1F;
    if (second) {
      second = false;
      after_copied = false;
    } else if (shift_jis::classes[b] == shift_jis::kCopy) {
      after_copied = true;
    } else {
      const bool lead = shift_jis::classes[b] == shift_jis::kLead;
      second = lead;
      kana += !lead;
      enters += after_copied;
      after_copied = false;
    }
  }
  scan.length = i;
  scan.bound = i + kana + 6 * enters + 1;
  scan.holds_unit_separator = unit;
}

// The bits of one block of 8 * sizeof(W) bytes, and where it holds 0x1F
// (bytes, not bits: a block wholly within the text needs no places).
template <class V, class W>
struct BlockBits {
  W zero = 0, lead = 0, kana = 0;
  V units{};
};

// Byte ranges as signed comparisons: b - lo < width, unsigned, is
// (b - lo) ^ 0x80 < width ^ 0x80, signed, and the flip folds into the
// subtraction.
template <class V>
inline auto below(V v, int lo, int width) noexcept {
  using S = decltype((V{} - V{}) < 1);
  return (S)(v - static_cast<byte>(lo + 0x80)) < static_cast<signed char>(width - 0x80);
}

template <class V, class W>
inline BlockBits<V, W> block_bits(const byte* p) noexcept {
  BlockBits<V, W> m;
#pragma GCC unroll 4
  for (unsigned k = 0; k < 8 * sizeof(W); k += sizeof(V)) {
    const V v = simd::load<V>(p + k);
    m.zero |= static_cast<W>(simd::bitmask(v == 0)) << k;
    m.lead |= static_cast<W>(simd::bitmask(below(v, 0x81, 0x1F) | below(v, 0xE0, 0x10))) << k;
    m.kana |= static_cast<W>(simd::bitmask(below(v, 0xA1, 0x3F))) << k;
    m.units |= (V)(v == 0x1F);
  }
  return m;
}

// The places of 0x1F in the block at p.
template <class V, class W>
inline W unit_bits(const byte* p) noexcept {
  W bits = 0;
  for (unsigned k = 0; k < 8 * sizeof(W); k += sizeof(V))
    bits |= static_cast<W>(simd::bitmask(simd::load<V>(p + k) == 0x1F)) << k;
  return bits;
}

// What one block carries into the next, and the counts so far.
template <class W>
struct ScanState {
  W second_in = 0;        // the next block's first byte is a second byte
  W after_copied_in = 1;  // it follows a copied character (or the start)
  std::size_t kana = 0, enters = 0;
  bool unit = false;
};

// Counts the block's bytes marked in `valid` (a run of low bits; the bytes
// before the text or from its NUL on are left out and count as copied).
template <class V, class W>
inline void count_block(const BlockBits<V, W>& m, W valid, ScanState<W>& st) noexcept {
  constexpr W even = static_cast<W>(0x5555555555555555ull);
  constexpr unsigned top = 8 * sizeof(W) - 1;
  // A second byte carried in starts no run of its own.
  const W lead = m.lead & valid & ~st.second_in;
  const W kana = m.kana & valid;
  // The runs of lead-class bytes that start at an even place: adding their
  // first bits clears them.
  const W starts = lead & ~(lead << 1);
  const W even_runs = lead & ~(lead + (starts & even));
  // After a run from an even place the odd places are second bytes, after
  // one from an odd place the even ones.
  const W second = ((lead << 1) & (even ^ (even_runs << 1))) | st.second_in;
  const W first = ~second & valid;
  const W copied = first & ~(lead | kana);
  // Bytes before the text count as copied characters.
  const W entering = first & (lead | kana) & (((copied | ~valid) << 1) | st.after_copied_in);
  st.kana += words::set_bits(first & kana);
  st.enters += words::set_bits(entering);
  st.second_in = (lead & first) >> top;
  st.after_copied_in = copied >> top;
}

template <class V, class W>
inline void scan_blocks(const byte* s, JisEncodeScan& scan) noexcept {
  constexpr std::size_t kBlock = 8 * sizeof(W);
  ScanState<W> st;
  std::size_t length;
  V units{};  // 0x1F in the blocks wholly within the text
  // A block at the text's edge: its bytes in `valid` only.
  auto edge = [&](const BlockBits<V, W>& m, const byte* p, W valid) {
    count_block(m, valid, st);
    st.unit |= (unit_bits<V, W>(p) & valid) != 0;
  };
  auto finish = [&](const BlockBits<V, W>& m, const byte* p, W valid_before_zero, std::size_t at) {
    const W below_zero = m.zero ? ((m.zero & (0 - m.zero)) - 1) : ~W(0);
    edge(m, p, valid_before_zero & below_zero);
    st.unit |= simd::bitmask(units) != 0;
    return at + (m.zero ? words::lowest_set_bit(m.zero) : kBlock);
  };
#if defined(TEGAMIX_EXACT_READS)
  // Under the sanitizers nothing past the NUL is read: the last block is a
  // copy.
  const std::size_t n = std::strlen(reinterpret_cast<const char*>(s));
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    const BlockBits<V, W> m = block_bits<V, W>(s + i);
    count_block(m, ~W(0), st);
    units |= m.units;
  }
  byte last[kBlock] = {};
  std::memcpy(last, s + i, n - i);
  length = finish(block_bits<V, W>(last), last, ~W(0), i);
#else
  // Aligned blocks never cross into another page, so reading the bytes
  // around the text in the first and last block is harmless.
  const std::size_t skew = reinterpret_cast<std::uintptr_t>(s) & (kBlock - 1);
  const byte* p = s - skew;
  BlockBits<V, W> m = block_bits<V, W>(p);
  W valid = ~((W(1) << skew) - 1);
  m.zero &= valid;
  std::size_t at = 0;
  if (m.zero == 0) {
    edge(m, p, valid);
    valid = ~W(0);
    for (;;) {
      at += kBlock;
      m = block_bits<V, W>(p + at);
      if (m.zero != 0) break;
      count_block(m, valid, st);
      units |= m.units;
    }
  }
  length = finish(m, p + at, valid, at) - skew;
#endif
  scan.length = length;
  scan.bound = length + st.kana + 6 * st.enters + 1;
  scan.holds_unit_separator = st.unit;
}

// The scan of a build: blocks of 64 bytes where words are 64 bits, of 32
// on 32-bit hosts; bytes one at a time where the target has no vectors.
template <class V>
inline void scan(const byte* s, JisEncodeScan& scan) noexcept {
  if constexpr (simd::native) {
    if constexpr (sizeof(void*) >= 8)
      scan_blocks<V, std::uint64_t>(s, scan);
    else
      scan_blocks<V, std::uint32_t>(s, scan);
  } else {
    scan_bytes(s, scan);
  }
}

}  // namespace
}  // namespace tegamix
