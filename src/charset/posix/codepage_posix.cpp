// codepage_posix.cpp -- UTF-8 and code page 932, converted directly.
//
// The Windows build goes through UTF-16 with MultiByteToWideChar and
// WideCharToMultiByte; this converter gives the same bytes without the
// detour. The mappings come from generated tables (cp932_tables.h); the way
// malformed input is read is the platform's, replicated here:
//
// Code page 932 to UTF-16: a lead byte always takes the next byte with it,
// whatever it is; a pair without a mapping, and a lead byte alone before the
// end of the text, give U+30FB.
//
// UTF-8 to UTF-16, each U+FFFD becoming the default byte "?" in the end:
//  - a byte that starts no sequence (80-C1, F5-FF) is one U+FFFD;
//  - a lead byte whose sequence would run past the end of the text is one
//    U+FFFD that takes the rest of the text with it;
//  - a lead byte followed by a non-continuation byte is one U+FFFD;
//  - a three- or four-byte lead whose first continuation is out of its range
//    (E0 below A0, ED above 9F, F0 below 90, F4 above 8F) is one U+FFFD
//    with that continuation;
//  - a later missing continuation ends one U+FFFD for the bytes read so far;
//  - a code point above U+FFFF becomes a surrogate pair, and each surrogate
//    becomes the default byte.
#include <bit>
#include <cstdint>
#include <cstring>

#include "charset/codepage.h"
#include "charset/posix/cp932_tables.h"
#include "common/words.h"

namespace tegamix::codepage {
namespace {

using words::first_flagged_byte;
using words::high_bits;
using words::load32_first_low;
using words::load64;
using words::store64;
using words::store_first;

inline bool continuation(byte b) noexcept { return (b & 0xC0) == 0x80; }

// Writes a UTF-8 word of the tables (cp932::utf8_word). A three-byte form
// goes out as one four-byte store whose last byte the next form or the NUL
// overwrites; a shorter one byte by byte, since its spare bytes could land
// past the NUL.
inline byte* put_utf8(byte* o, std::uint32_t word) noexcept {
  const std::size_t length = cp932::utf8_word_length(word);
  if (length == 3) [[likely]] {
    std::memcpy(o, &word, 4);
    return o + 3;
  }
  byte bytes[4];
  std::memcpy(bytes, &word, 4);
  o[0] = bytes[0];
  if (length == 2) o[1] = bytes[1];
  return o + length;
}

// Writes a stored code page form (cp932::stored_form): two bytes, the second
// of a lone byte being overwritten by what follows or by the NUL. Nearly
// every form in Japanese text is a pair, so the branch is taken for granted.
inline byte* put_shift(byte* o, std::uint16_t stored) noexcept {
  std::memcpy(o, &stored, 2);
  if (cp932::stored_pair(stored)) [[likely]]
    return o + 2;
  return o + 1;
}

inline byte* put_default(byte* o) noexcept {
  *o = cp932::default_byte;
  return o + 1;
}

// Reads the sequence that starts with the byte s[0] (from 0x80) the way the
// platform does, in full generality; `left` bytes remain before the NUL, the
// first included. Writes its form to *o and returns the bytes it took.
std::size_t convert_sequence(const byte* s, std::size_t left, byte*& o) noexcept {
  const byte c = s[0];
  const std::size_t follow = c >= 0xC2 && c <= 0xDF   ? 1
                             : c >= 0xE0 && c <= 0xEF ? 2
                             : c >= 0xF0 && c <= 0xF4 ? 3
                                                      : 0;
  if (follow == 0) {
    o = put_default(o);
    return 1;
  }
  if (follow > left) {  // runs past the NUL, which goes with it
    o = put_default(o);
    return left;
  }
  // s[follow] exists: it is at most the NUL.
  const byte c2 = s[1];
  if (!continuation(c2)) {
    o = put_default(o);
    return 1;
  }
  if (follow == 1) {
    o = put_shift(o, cp932::encode_unit((c & 0x1Fu) << 6 | (c2 & 0x3Fu)));
    return 2;
  }
  const bool in_range = c == 0xE0   ? c2 >= 0xA0
                        : c == 0xED ? c2 <= 0x9F
                        : c == 0xF0 ? c2 >= 0x90
                        : c == 0xF4 ? c2 <= 0x8F
                                    : true;
  if (!in_range) {
    o = put_default(o);
    return 2;
  }
  const byte c3 = s[2];
  if (!continuation(c3)) {
    o = put_default(o);
    return 2;
  }
  if (follow == 2) {
    o = put_shift(o, cp932::encode_unit((c & 0x0Fu) << 12 | (c2 & 0x3Fu) << 6 | (c3 & 0x3Fu)));
    return 3;
  }
  const byte c4 = s[3];
  if (!continuation(c4)) {
    o = put_default(o);
    return 3;
  }
  const std::uint32_t above =
      ((c & 0x07u) << 18 | (c2 & 0x3Fu) << 12 | (c3 & 0x3Fu) << 6 | (c4 & 0x3Fu)) - 0x10000;
  o = put_shift(o, cp932::encode_unit(0xD800 + (above >> 10)));
  o = put_shift(o, cp932::encode_unit(0xDC00 + (above & 0x3FF)));
  return 4;
}

// The UTF-8 word of the character from 0x80 at in[i], i moved past it. A
// lead byte before the terminating NUL reads the NUL as its trail.
inline std::uint32_t next_utf8_word(const byte* in, std::size_t& i) noexcept {
  const byte c = in[i];
  const std::uint16_t row = cp932::row_offset[c];
  if (row < cp932::user_area_lead) [[likely]] {
    i += 2;
    return cp932::pair_utf8[row + cp932::trail_column[in[i - 1]]];
  }
  if (row == cp932::single_byte) {
    i += 1;
    return cp932::single_utf8[c - 0x80];
  }
  i += 2;
  return cp932::user_area_utf8(c, in[i - 1]);
}

}  // namespace

std::size_t shift_to_utf8(const byte* in, std::size_t n, byte* out) noexcept {
  byte* o = out;
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time. The store may run ahead of the run: the
    // bytes it wrongly copies are overwritten by their own conversion, which
    // is never shorter.
    while (i + 8 <= n) {
      const std::uint64_t w = load64(in + i);
      store64(o, w);
      const std::uint64_t high = w & high_bits;
      if (high != 0) {
        const std::size_t k = first_flagged_byte(high);
        i += k;
        o += k;
        goto other;
      }
      i += 8;
      o += 8;
    }
    while (i < n && in[i] < 0x80) *o++ = in[i++];
    if (i == n) break;
  other:
    // A run of characters from 0x80; in[n] is the NUL, so a lead byte at the
    // end reads it as its trail and gives the unit of an invalid pair.
    do {
      const std::uint32_t word = next_utf8_word(in, i);
      o = put_utf8(o, word);
    } while (i < n && in[i] >= 0x80);
  }
  *o = 0;
  return static_cast<std::size_t>(o - out);
}

std::size_t shift_to_utf8_length(const byte* in, std::size_t n) noexcept {
  // shift_to_utf8's loops with each store replaced by a count, in 64 bits:
  // on a 32-bit host a long text's result may not have a length.
  std::uint64_t length = 0;
  std::size_t i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      const std::uint64_t high = load64(in + i) & high_bits;
      if (high != 0) {
        const std::size_t k = first_flagged_byte(high);
        i += k;
        length += k;
        goto other;
      }
      i += 8;
      length += 8;
    }
    while (i < n && in[i] < 0x80) ++i, ++length;
    if (i == n) break;
  other:
    do {
      const std::uint32_t word = next_utf8_word(in, i);
      length += cp932::utf8_word_length(word);
    } while (i < n && in[i] >= 0x80);
  }
  return length < failed ? static_cast<std::size_t>(length) : failed;
}

std::size_t utf8_to_shift(const byte* in, std::size_t n, byte* out) noexcept {
  byte* o = out;
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time. What follows a run may convert to as
    // little as a third of its length, so a store runs ahead of the run only
    // where the rest of the text is sure to overwrite it.
    while (i + 8 <= n) {
      const std::uint64_t w = load64(in + i);
      const std::uint64_t high = w & high_bits;
      if (high != 0) {
        const std::size_t k = first_flagged_byte(high);
        if (n - i >= 32)
          store64(o, w);
        else
          store_first(o, w, k);
        i += k;
        o += k;
        goto other;
      }
      store64(o, w);
      i += 8;
      o += 8;
    }
    while (i < n && in[i] < 0x80) *o++ = in[i++];
    if (i == n) break;
  other:
    // A run of characters from 0x80, with the short ASCII runs between
    // them; it ends at a longer ASCII run or at the NUL in[n].
    for (;;) {
      // Well-formed three-byte sequences by one lookup (in[i + 3] is at most
      // the NUL); the rest, and the few units the lookup leaves out, by the
      // careful path.
      if (i + 3 <= n) {
        const std::uint32_t w = load32_first_low(in + i);
        // The lead's low four bits and the continuation's low six, swapped
        // into a key of the lead times 256 plus the continuation. Looked up
        // before the bytes are known to be such a sequence, to shorten the
        // wait; any key stays within the tables.
        const auto key = std::rotl(static_cast<std::uint16_t>(w & 0x3F0Fu), 8);
        const std::uint16_t stored =
            cp932::encode_stored[cp932::three_byte_slice[key] + (w >> 16 & 0x3Fu)];
        if (((w & 0xC0C0F0u) == 0x8080E0u) & (stored != 0)) {
          o = put_shift(o, stored);
          i += 3;
          continue;
        }
      }
      if (in[i] < 0x80) {
        // An ASCII run: one shorter than eight is copied here, in one store
        // that may run ahead of it as above.
        if (n - i < 32) break;
        const std::uint64_t a = load64(in + i);
        const std::uint64_t high = a & high_bits;
        if (high == 0) break;  // eight or more: the word loop
        const std::size_t k = first_flagged_byte(high);
        store64(o, a);
        i += k;
        o += k;
        continue;
      }
      i += convert_sequence(in + i, n - i, o);
    }
  }
  *o = 0;
  return static_cast<std::size_t>(o - out);
}

}  // namespace tegamix::codepage
