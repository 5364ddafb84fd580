// prefix_table.h -- the fixed, ordered prefixes that open an encoded word or
// an extended parameter value.
//
// Matching is exact and case-sensitive: only these spellings count. The
// order is part of the behaviour: the first row that occurs anywhere in the
// rest of a line decides what is decoded next, wherever it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tegamix::header {

enum class Charset : std::uint8_t { iso2022jp, utf8, shift };

// B: base64 up to "?=". Q: byte by byte, "=" escapes, "_" is a space.
// Percent: byte by byte, "%" escapes, "_" stays, and an "=" replaces the
// prefix so that the parameter name keeps its equals sign.
enum class Mode : std::uint8_t { b, q, percent };

struct PrefixRow {
  std::string_view prefix;  // its size is the number of characters skipped
  Charset charset;
  Mode mode;
};

inline constexpr std::array<PrefixRow, 31> prefix_table{{
    {"=?ISO-2022-JP?B?", Charset::iso2022jp, Mode::b},
    {"=?ISO-2022-JP?b?", Charset::iso2022jp, Mode::b},
    {"=?iso-2022-jp?B?", Charset::iso2022jp, Mode::b},
    {"=?UTF-8?B?", Charset::utf8, Mode::b},
    {"=?utf-8?B?", Charset::utf8, Mode::b},
    {"=?SJIS?B?", Charset::shift, Mode::b},
    {"=?SJIS?b?", Charset::shift, Mode::b},
    {"=?sjis?b?", Charset::shift, Mode::b},
    {"=?Shift_JIS?B?", Charset::shift, Mode::b},
    {"=?Shift-JIS?B?", Charset::shift, Mode::b},
    {"=?ISO-2022-JP?Q?", Charset::iso2022jp, Mode::q},
    {"=?iso-2022-jp?Q?", Charset::iso2022jp, Mode::q},
    {"=?UTF-8?Q?", Charset::utf8, Mode::q},
    {"=?utf-8?Q?", Charset::utf8, Mode::q},
    {"=?SJIS?Q?", Charset::shift, Mode::q},
    {"=?SJIS?q?", Charset::shift, Mode::q},
    {"=?sjis?q?", Charset::shift, Mode::q},
    {"=?Shift_JIS?Q?", Charset::shift, Mode::q},
    {"=?Shift-JIS?Q?", Charset::shift, Mode::q},
    {"*=ISO-2022-JP'ja'", Charset::iso2022jp, Mode::percent},
    {"*=iso-2022-jp'ja'", Charset::iso2022jp, Mode::percent},
    {"*=ISO-2022-JP''", Charset::iso2022jp, Mode::percent},
    {"*=iso-2022-jp''", Charset::iso2022jp, Mode::percent},
    {"*=UTF-8'ja'", Charset::utf8, Mode::percent},
    {"*=utf-8'ja'", Charset::utf8, Mode::percent},
    {"*=UTF-8''", Charset::utf8, Mode::percent},
    {"*=utf-8''", Charset::utf8, Mode::percent},
    {"*=Shift_JIS'ja'", Charset::shift, Mode::percent},
    {"*=Shift-JIS'ja'", Charset::shift, Mode::percent},
    {"*=Shift_JIS''", Charset::shift, Mode::percent},
    {"*=Shift-JIS''", Charset::shift, Mode::percent},
}};

// The decoder relies on these properties of the table. Every prefix opens
// with "=?" (the words) or "*=" (the values), so a line is searched for
// prefixes by finding those pairs, and has a third character by which the
// candidates at one place are told apart. Every prefix is longer than the
// "=" that a percent row puts in its place, so decoding never makes the text
// longer.
constexpr bool prefix_table_is_sound() {
  for (const PrefixRow& row : prefix_table) {
    const std::string_view p = row.prefix;
    const bool word = p.substr(0, 2) == "=?";
    const bool value = p.substr(0, 2) == "*=";
    if (p.size() < 3 || word == value || word != (row.mode != Mode::percent)) return false;
  }
  return true;
}
static_assert(prefix_table_is_sound());
static_assert(prefix_table.size() <= 32, "sets of rows are kept as bits of a 32-bit mask");

}  // namespace tegamix::header
