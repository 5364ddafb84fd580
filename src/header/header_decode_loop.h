// header_decode_loop.h -- encoded words and extended parameter values of one
// header line, then one conversion of the whole line to Shift_JIS. Built
// once per build (common/builds.h), with 16-byte vectors or with bytes
// alone; everything here has internal linkage.
//
// The rule is simple to state and slow when done as stated: try the prefixes
// in table order, each searched through the whole rest of the line, decode
// the first one found, copy the rest of the line and start again. The same
// results come in one pass, because of one fact: a row that no longer occurs
// in the rest of the line never occurs again, since the rest only ever
// shrinks from the front. So the row that decides each word never goes back
// to an earlier one, and the decoder only has to know, for every row, where
// its last occurrence stands (one scan of the line at the start). Each word
// is then found by a forward search for the deciding row that starts where
// the previous word ended, so all these searches together read the line once
// more at most, and nothing is copied but what goes into the result.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "charset/codepage.h"
#include "charset/jis_decode.h"
#include "common/builds.h"
#include "common/scratch.h"
#include "common/simd.h"
#include "common/words.h"
#include "encoding/base64.h"
#include "encoding/hex_digit.h"
#include "header/header_decode.h"
#include "header/prefix_table.h"

namespace tegamix {
namespace {

using header::Charset;
using header::Mode;
using header::prefix_table;

constexpr std::size_t row_count = prefix_table.size();
constexpr std::size_t nowhere = static_cast<std::size_t>(-1);

// The rows whose prefix has `c` as its third character, one bit per row,
// split into those that open with "=?" and those that open with "*=", so
// that a candidate position needs only a few full comparisons.
struct RowsByThird {
  std::array<std::uint32_t, 256> word{};
  std::array<std::uint32_t, 256> value{};
};
constexpr RowsByThird rows_by_third() {
  RowsByThird rows;
  for (std::size_t r = 0; r < row_count; ++r) {
    const std::string_view p = prefix_table[r].prefix;
    auto& group = p[0] == '=' ? rows.word : rows.value;
    group[static_cast<byte>(p[2])] |= std::uint32_t{1} << r;
  }
  return rows;
}
constexpr RowsByThird candidates = rows_by_third();

constexpr bool prefixes_within(std::size_t most) {
  for (const header::PrefixRow& row : prefix_table)
    if (row.prefix.size() > most) return false;
  return true;
}
static_assert(prefixes_within(24), "stands_at compares at most three 8-byte pieces");

// Whether `prefix` stands at position `at` of the n-byte text. Prefixes of 8
// bytes or more are compared by overlapping 8-byte pieces.
inline bool stands_at(const byte* text, std::size_t n, std::size_t at,
                      std::string_view prefix) noexcept {
  const std::size_t size = prefix.size();
  if (size > n - at) return false;
  const byte* p = text + at;
  const char* q = prefix.data();
  if (size < 8) return std::memcmp(p, q, size) == 0;
  auto same8 = [](const byte* a, const char* b) {
    return words::load64(a) == words::load64(as_bytes(b));
  };
  if (!same8(p, q)) return false;
  if (size > 16 && !same8(p + 8, q + 8)) return false;
  return same8(p + size - 8, q + size - 8);
}

// Whether an "=?" or a "*=" starts at i; text[i + 1] may be the NUL.
inline bool pair_at(const byte* text, std::size_t i) noexcept {
  return (text[i] == '=' && text[i + 1] == '?') || (text[i] == '*' && text[i + 1] == '=');
}

// Calls visit(at) for every position at or after `from` where an "=?" or a
// "*=" starts (every prefix opens with one of them), in order, until it
// returns true; returns that position, or n. Looks at 16 positions at a time
// while the byte after them is still the text or its NUL.
template <class Visit>
std::size_t each_pair(const byte* text, std::size_t n, std::size_t from, Visit visit) noexcept {
  using namespace simd;
  for (; native && from + 16 <= n; from += 16) {
    const auto a = load<u8x16>(text + from);
    const auto b = load<u8x16>(text + from + 1);
    for (unsigned pairs = bitmask(((a == '=') & (b == '?')) | ((a == '*') & (b == '='))); pairs;
         pairs &= pairs - 1) {
      const std::size_t at = from + static_cast<unsigned>(std::countr_zero(pairs));
      if (visit(at)) return at;
    }
  }
  for (; from < n; ++from)
    if (pair_at(text, from) && visit(from)) return from;
  return n;
}

// Records in `last` the start of the last occurrence of every row (nowhere
// for a row that does not occur).
void find_last_occurrences(const byte* text, std::size_t n,
                           std::array<std::size_t, row_count>& last) noexcept {
  last.fill(nowhere);
  each_pair(text, n, 0, [&](std::size_t at) {
    // The second byte of the pair is not the NUL, so the third may be read.
    const auto& group = text[at] == '=' ? candidates.word : candidates.value;
    for (std::uint32_t rows = group[text[at + 2]]; rows; rows &= rows - 1) {
      const auto r = static_cast<std::size_t>(std::countr_zero(rows));
      if (stands_at(text, n, at, prefix_table[r].prefix)) last[r] = at;
    }
    return false;
  });
}

// The first occurrence of `prefix` at or after `from`, or nowhere.
std::size_t find_from(const byte* text, std::size_t n, std::size_t from,
                      std::string_view prefix) noexcept {
  const std::size_t at =
      each_pair(text, n, from, [&](std::size_t i) { return stands_at(text, n, i, prefix); });
  return at < n ? at : nowhere;
}

// The first "?=" at or after `from`, or n.
std::size_t find_word_end(const byte* text, std::size_t n, std::size_t from) noexcept {
  while (from < n) {
    const void* hit = std::memchr(text + from, '?', n - from);
    if (!hit) return n;
    const auto at = static_cast<std::size_t>(static_cast<const byte*>(hit) - text);
    if (text[at + 1] == '=') return at;  // text[n] is the NUL
    from = at + 1;
  }
  return n;
}

// Decodes one word whose text starts at `pos`, appending to out (o bytes so
// far). Returns the position after the word: after its "?=", or at or past
// n when it runs to the end of the text.
std::size_t decode_word(const byte* text, std::size_t n, std::size_t pos, Mode mode,
                        EscapeDigits& digits, byte* out, std::size_t& o) noexcept {
  if (mode == Mode::b) {
    const std::size_t stop = find_word_end(text, n, pos);
    // Only what comes before the first zero byte of the decoding is kept.
    const std::size_t count = b64decode(text + pos, stop - pos, out + o);
    const byte* const decoded = out + o;
    for (std::size_t k = 0; k < count && decoded[k] != 0; ++k) ++o;
    return stop == n ? n : stop + 2;
  }
  const byte escape = mode == Mode::q ? '=' : '%';
  const byte underscore = mode == Mode::q ? ' ' : '_';
  const byte* const end = text + n;
  while (pos < n) {
    // Runs of plain bytes go 16 at a time. The output lags behind the
    // reading position, so a whole block stored at o stays within the n + 1
    // bytes of `out`.
    while (simd::native && pos + 16 <= n) {
      using namespace simd;
      const auto bytes = load<u8x16>(text + pos);
      store(out + o, bytes);
      const unsigned plain = first_set_byte((bytes == '?') | (bytes == '_') | (bytes == escape));
      pos += plain;
      o += plain;
      if (plain < 16) break;
    }
    if (pos >= n) break;
    const byte c = text[pos];
    if (c == '?' && text[pos + 1] == '=') return pos + 2;
    if (c == escape) {
      // The two digits are read even when they are "?=" or the end.
      out[o++] =
          pos + 2 < n ? digits.read_within(text + pos + 1) : digits.read(text + pos + 1, end);
      pos += 3;
    } else {
      out[o++] = c == '_' ? underscore : c;
      pos += 1;
    }
  }
  return pos;
}

// The final conversion of the accumulated text (length up to its first zero
// byte, text[length] a NUL) into out, which holds room + 1 bytes, room being
// at least length. Returns the result's length.
std::size_t convert(Charset charset, const byte* text, std::size_t length, byte* out,
                    std::size_t room) noexcept {
  switch (charset) {
    case Charset::iso2022jp: {
      if (jis_decode_room(length) <= room + 1) return jis_decode(text, length, out);
      Scratch decoded(jis_decode_room(length));
      if (!decoded.ok()) return failed;
      const std::size_t result = jis_decode(text, length, decoded.data());
      std::memcpy(out, decoded.data(), result + 1);
      return result;
    }
    case Charset::utf8: {
      // A conversion that fails gives the empty string, as for any caller.
      const std::size_t result = codepage::utf8_to_shift(text, length, out);
      if (result != failed) return result;
      out[0] = 0;
      return 0;
    }
    case Charset::shift:
      std::memcpy(out, text, length);
      out[length] = 0;
      return length;
  }
  return 0;
}

// header_decode (see header_decode.h).
std::size_t decode_header(byte* text, std::size_t n, byte* out) noexcept {
  std::array<std::size_t, row_count> last;
  find_last_occurrences(text, n, last);

  std::size_t row = 0;
  auto skip_rows_gone_before = [&](std::size_t position) {
    while (row < row_count && (last[row] == nowhere || last[row] < position)) ++row;
  };
  skip_rows_gone_before(0);

  std::size_t length;
  if (row == row_count) {
    // No word at all: the line goes to the ISO-2022-JP conversion as it is.
    length = convert(Charset::iso2022jp, text, n, out, n);
  } else {
    // Nothing appended is longer than the text it stands for, so the
    // accumulated text never overtakes the reading position.
    Scratch accumulated(n + 1);
    if (!accumulated.ok()) {
      text[0] = 0;
      out[0] = 0;
      return failed;
    }
    byte* const acc = accumulated.data();
    std::size_t o = 0;
    std::size_t pos = 0;
    Charset charset = Charset::iso2022jp;
    EscapeDigits digits;
    while (row < row_count) {
      const header::PrefixRow& match = prefix_table[row];
      const std::size_t at = find_from(text, n, pos, match.prefix);  // it occurs: last[row] >= pos
      charset = match.charset;
      std::memcpy(acc + o, text + pos, at - pos);  // other rows' words included, undecoded
      o += at - pos;
      if (match.mode == Mode::percent) acc[o++] = '=';
      pos = decode_word(text, n, at + match.prefix.size(), match.mode, digits, acc, o);
      if (pos > n) pos = n;  // an escape cut short by the end
      skip_rows_gone_before(pos);
    }
    std::memcpy(acc + o, text + pos, n - pos);
    o += n - pos;
    acc[o] = 0;
    // A decoded zero byte ends the text.
    length = kernels().bounded_length(reinterpret_cast<const char*>(acc), o);
    length = convert(charset, acc, length, out, n);
  }
  text[0] = 0;
  if (length == failed) out[0] = 0;
  return length;
}

}  // namespace
}  // namespace tegamix
