// cp932_tables.h -- code page 932 lookups of the POSIX converter.
//
// The generated tables hold what the platform does; what is arithmetic
// (trail columns, half-width katakana, the user-defined area) is computed
// here, and the lookups are laid out once, at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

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
static_assert(std::size(pair_rows) == pair_row_count && pair_row_count < 0xFF);
static_assert(std::size(encode_pages) == encode_page_count && encode_page_count < computed_page);
static_assert(std::size(other_single_bytes) == other_single_count);
static_assert(default_byte < 0x80);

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

// What each byte starts: 0 a character of its own, user_lead a pair in the
// user-defined area, any other value k a pair looked up in pair_rows[k - 1].
inline constexpr std::uint8_t user_lead = 0xFF;
inline constexpr std::array<std::uint8_t, 256> lead_kind = [] {
  std::array<std::uint8_t, 256> kind{};
  for (std::size_t b = 0; b < 256; ++b) {
    if (pair_row_of_lead[b] != 0)
      kind[b] = pair_row_of_lead[b];
    else if (b >= user_first_lead && b < user_first_lead + user_lead_count)
      kind[b] = user_lead;
  }
  return kind;
}();

// Unit of each byte from 0x80 that stands alone.
inline constexpr std::array<std::uint16_t, 128> high_single_unit = [] {
  std::array<std::uint16_t, 128> unit{};
  for (auto& u : unit) u = invalid_pair;
  for (std::size_t k = 0; k < katakana_count; ++k)
    unit[katakana_first - 0x80 + k] = static_cast<std::uint16_t>(katakana_base + k);
  for (std::size_t k = 0; k < other_single_count; ++k)
    unit[other_single_bytes[k] - 0x80] = other_single_units[k];
  return unit;
}();

// pair_rows laid out by trail byte, so that a pair takes one lookup: row
// k - 1 for a lead byte of kind k, one unit for each of the 256 trail bytes.
inline constexpr auto pair_units_by_trail = [] {
  std::array<std::array<std::uint16_t, 256>, pair_row_count> rows{};
  for (std::size_t r = 0; r < pair_row_count; ++r)
    for (std::size_t t = 0; t < 256; ++t) rows[r][t] = pair_rows[r][trail_column[t]];
  return rows;
}();

// Unit of a pair whose lead byte is of kind `kind` (not 0).
inline std::uint16_t pair_unit(std::uint8_t kind, byte lead, byte trail) noexcept {
  if (kind != user_lead) [[likely]]
    return pair_units_by_trail[kind - 1][trail];
  const std::uint8_t column = trail_column[trail];
  if (column == trail_columns) return invalid_pair;
  return static_cast<std::uint16_t>(user_base + (lead - user_first_lead) * trail_columns + column);
}

// Code page form of a UTF-16 unit: one byte (below 0x100) or lead << 8 | trail.
inline std::uint16_t encode_unit(std::uint32_t unit) noexcept {
  const std::uint8_t page = encode_page_of_high[unit >> 8];
  if (page != computed_page) [[likely]]
    return encode_pages[page][unit & 0xFF];
  const std::uint32_t index = unit - user_base;
  if (index >= user_count) return default_byte;
  constexpr std::uint32_t columns = trail_columns;
  const std::uint32_t column = index % columns;
  const std::uint32_t lead = user_first_lead + index / columns;
  const std::uint32_t trail = column < 0x7F - 0x40 ? 0x40 + column : 0x41 + column;
  return static_cast<std::uint16_t>(lead << 8 | trail);
}

}  // namespace tegamix::codepage::cp932
