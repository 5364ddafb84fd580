// japanese_text.h -- Japanese text to UTF-8: ISO-2022-JP and Shift_JIS
// through the library (to Shift_JIS, then to UTF-8), and a guess at the
// charset of 8-bit text that carries a wrong label or none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mail {

struct JisProblems {
  std::size_t unmapped = 0;        // codes of no character set: shown as U+FFFD
  std::size_t not_characters = 0;  // bytes that are no code (8-bit ones, a lone byte): U+FFFD
  std::size_t line_ends = 0;       // line ends met outside ASCII, which return to it
};

// ISO-2022-JP to UTF-8. Two-byte codes go through the library's table by
// the standard arithmetic; JIS X 0201 katakana (ESC ( I, as phones send
// them) become half-width katakana, JIS X 0212 goes through the platform's
// converter. au's pictograms (rows 0x75 on) become the private-use
// characters of their Shift_JIS codes. Zero bytes are kept.
std::string jis_to_utf8(std::string_view jis, JisProblems* problems = nullptr);

// EUC-JP as Japanese Windows reads it (code page 932's NEC and IBM rows and
// user-defined area in their EUC places): two-byte codes through the
// library's table, JIS X 0212 through the platform's converter. Each byte
// of a code that no table holds becomes U+FFFD, counted in `invalid`.
std::string euc_jp_to_utf8(std::string_view euc, std::size_t* invalid = nullptr);

// Shift_JIS (code page 932) to UTF-8 through the library; zero bytes kept.
std::string sjis_to_utf8(std::string_view sjis);

// Whether text is Shift_JIS throughout by its byte structure (any pair a
// lead and a trail byte may form).
bool valid_sjis(std::string_view s);
// Whether every pair of Shift_JIS text is a character of code page 932.
bool sjis_round_trips(std::string_view s);

// Whether text is UTF-8 throughout.
bool valid_utf8(std::string_view s);

enum class JapaneseGuess { none, utf8, euc_jp, sjis };

// Which of UTF-8, EUC-JP and Shift_JIS 8-bit text decodes in cleanly, the
// way nkf guesses: UTF-8 when it is valid UTF-8, then EUC-JP, then
// Shift_JIS; none when none of them fits.
JapaneseGuess guess_japanese(std::string_view bytes);
const char* guess_name(JapaneseGuess g);

}  // namespace mail
