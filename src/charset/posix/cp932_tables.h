// cp932_tables.h -- code page 932 lookups of the POSIX converter.
//
// The generated tables hold what the platform does, compactly; what is
// arithmetic (trail columns, half-width katakana, the user-defined area) is
// computed here. The converter's loops read the same data laid out for them
// at compile time: pairs as ready UTF-8, and code page forms as the two
// bytes a store writes, so that a character costs one or two lookups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "common/words.h"

// clang-format off
#include "charset/posix/cp932_decode_tables.inc"
#include "charset/posix/cp932_encode_tables.inc"
// clang-format on

namespace tegamix::codepage::cp932 {

// The shapes the code below relies on, as the generator counted them.
static_assert(trail_columns == (0x7F - 0x40) + (0xFD - 0x80));
static_assert(user_count == user_lead_count * trail_columns);
static_assert(user_base + user_count <= 0xE800, "the user-defined area fills computed pages only");
static_assert(katakana_first + katakana_count == 0xE0);
static_assert(std::size(pair_rows) == pair_row_count);
static_assert(std::size(encode_pages) == encode_page_count && encode_page_count < computed_page);
static_assert(std::size(other_single_bytes) == other_single_count);
static_assert(default_byte < 0x80);

using words::little_endian;

// ---------------------------------------------------------------------------
// Code page 932 to UTF-8.

// Column of each trail byte in a row of pair_rows: [0x40, 0x7F) and
// [0x80, 0xFD) in order, and the last column for every other byte (the NUL
// that ends the text included).
inline constexpr std::array<std::uint8_t, 256> trail_column = [] {
  std::array<std::uint8_t, 256> column{};
  for (std::size_t b = 0; b < 256; ++b) {
    if (b >= 0x40 && b < 0x7F)
      column[b] = static_cast<std::uint8_t>(b - 0x40);
    else if (b >= 0x80 && b < 0xFD)
      column[b] = static_cast<std::uint8_t>(b - 0x41);
    else
      column[b] = static_cast<std::uint8_t>(trail_columns);
  }
  return column;
}();

// A unit's UTF-8 form as the four bytes a store writes: the form (one to
// three bytes, the unit is below U+10000) and, in the last byte, its length.
// The bytes past the form are overwritten by whatever follows.
constexpr std::uint32_t utf8_word(std::uint32_t u) {
  std::uint32_t b[4] = {u, 0, 0, 1};
  if (u >= 0x800) {
    b[0] = 0xE0 | u >> 12;
    b[1] = 0x80 | (u >> 6 & 0x3F);
    b[2] = 0x80 | (u & 0x3F);
    b[3] = 3;
  } else if (u >= 0x80) {
    b[0] = 0xC0 | u >> 6;
    b[1] = 0x80 | (u & 0x3F);
    b[3] = 2;
  }
  return little_endian ? b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24
                       : b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
}
inline std::size_t utf8_word_length(std::uint32_t word) noexcept {
  return little_endian ? word >> 24 : word & 0xFF;
}

// Where the converter looks a byte up: pair_utf8 + offset for the row of a
// lead byte, or one of these for the bytes that start no row.
inline constexpr std::uint16_t single_byte = 0xFFFF;
inline constexpr std::uint16_t user_area_lead = 0xFFFE;
inline constexpr std::size_t row_width = trail_columns + 1;
static_assert(pair_row_count * row_width < user_area_lead);

inline constexpr std::array<std::uint16_t, 256> row_offset = [] {
  std::array<std::uint16_t, 256> offset{};
  for (std::size_t b = 0; b < 256; ++b) {
    if (pair_row_of_lead[b] != 0)
      offset[b] = static_cast<std::uint16_t>((pair_row_of_lead[b] - 1) * row_width);
    else if (b >= user_first_lead && b < user_first_lead + user_lead_count)
      offset[b] = user_area_lead;
    else
      offset[b] = single_byte;
  }
  return offset;
}();

// Every row of pair_rows as UTF-8 words, one after the other.
inline constexpr auto pair_utf8 = [] {
  std::array<std::uint32_t, pair_row_count * row_width> words{};
  for (std::size_t r = 0; r < pair_row_count; ++r)
    for (std::size_t c = 0; c < row_width; ++c)
      words[r * row_width + c] = utf8_word(pair_rows[r][c]);
  return words;
}();

// UTF-8 of each byte from 0x80 that stands alone (the entries of lead bytes
// go unused).
inline constexpr auto single_utf8 = [] {
  std::array<std::uint32_t, 128> words{};
  for (auto& w : words) w = utf8_word(invalid_pair);
  for (std::size_t k = 0; k < katakana_count; ++k)
    words[katakana_first - 0x80 + k] = utf8_word(static_cast<std::uint32_t>(katakana_base + k));
  for (std::size_t k = 0; k < other_single_count; ++k)
    words[other_single_bytes[k] - 0x80] = utf8_word(other_single_units[k]);
  return words;
}();

// UTF-8 of a pair in the user-defined area.
inline std::uint32_t user_area_utf8(byte lead, byte trail) noexcept {
  const std::uint8_t column = trail_column[trail];
  if (column == trail_columns) return utf8_word(invalid_pair);
  return utf8_word(
      static_cast<std::uint32_t>(user_base + (lead - user_first_lead) * trail_columns + column));
}

// ---------------------------------------------------------------------------
// UTF-16 units to code page 932.

// A code page form as the two bytes a store writes: a lone byte (and a 0
// behind it, overwritten by what follows) or the lead and the trail byte.
constexpr std::uint16_t stored_form(std::uint16_t form) {
  const unsigned first = form > 0xFF ? form >> 8 : form;
  const unsigned second = form > 0xFF ? form & 0xFF : 0;
  return static_cast<std::uint16_t>(little_endian ? first | second << 8 : first << 8 | second);
}
// Whether a stored form is a pair: its second byte is not 0.
inline bool stored_pair(std::uint16_t stored) noexcept {
  return little_endian ? stored > 0xFF : (stored & 0xFF) != 0;
}

// encode_pages in stored form, then 64 zeros that send a lookup to the
// careful path.
inline constexpr std::size_t careful_slice = encode_page_count * 256;
inline constexpr auto encode_stored = [] {
  std::array<std::uint16_t, encode_page_count * 256 + 64> stored{};
  for (std::size_t p = 0; p < encode_page_count; ++p)
    for (std::size_t k = 0; k < 256; ++k) stored[p * 256 + k] = stored_form(encode_pages[p][k]);
  return stored;
}();

// For a three-byte UTF-8 sequence: the 64 units that its last byte chooses
// among, as an offset into encode_stored, keyed by the low four bits of its
// lead byte times 256 plus the low six of its first continuation (keys whose
// low byte is 64 or more are never used). Overlong forms, surrogates and the
// computed user-defined area go to careful_slice.
inline constexpr auto three_byte_slice = [] {
  std::array<std::uint16_t, 16 * 256> offset{};
  for (std::uint32_t key = 0; key < offset.size(); ++key) {
    const std::uint32_t first = (key >> 8) << 12 | (key & 0x3F) << 6;  // the first of the 64 units
    const std::uint8_t page = encode_page_of_high[first >> 8];
    if ((key & 0xFF) >= 64 || first < 0x800 || (first >= 0xD800 && first < 0xE000) ||
        page == computed_page)
      offset[key] = careful_slice;
    else
      offset[key] = static_cast<std::uint16_t>(page * 256 + (first & 0xC0));
  }
  return offset;
}();
static_assert(careful_slice + 64 <= 0x10000);

// Code page form of any UTF-16 unit, stored.
inline std::uint16_t encode_unit(std::uint32_t unit) noexcept {
  const std::uint8_t page = encode_page_of_high[unit >> 8];
  if (page != computed_page) [[likely]]
    return encode_stored[page * 256 + (unit & 0xFF)];
  const std::uint32_t index = unit - user_base;
  if (index >= user_count) return stored_form(default_byte);
  constexpr std::uint32_t columns = trail_columns;
  const std::uint32_t column = index % columns;
  const std::uint32_t lead = user_first_lead + index / columns;
  const std::uint32_t trail = column < 0x7F - 0x40 ? 0x40 + column : 0x41 + column;
  return stored_form(static_cast<std::uint16_t>(lead << 8 | trail));
}

}  // namespace tegamix::codepage::cp932
