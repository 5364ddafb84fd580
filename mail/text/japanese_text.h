// japanese_text.h -- Japanese text to UTF-8: ISO-2022-JP and Shift_JIS
// through the library (to Shift_JIS, then to UTF-8), and a guess at the
// charset of 8-bit text that carries a wrong label or none.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// ISO-2022-JP to UTF-8. Runs in JIS X 0201 katakana (ESC ( I, as phones
// send them) become half-width katakana; the rest goes through the
// library's decoder. Zero bytes are kept. Two-byte codes outside the rows
// of JIS X 0208 (the pictograms of some phones) have no character there:
// they are counted in `unmapped`.
std::string jis_to_utf8(std::string_view jis, std::size_t* unmapped = nullptr);

// Shift_JIS (code page 932) to UTF-8 through the library; zero bytes kept.
std::string sjis_to_utf8(std::string_view sjis);

// Whether text is UTF-8 throughout.
bool valid_utf8(std::string_view s);

enum class JapaneseGuess { none, utf8, euc_jp, sjis };

// Which of UTF-8, EUC-JP and Shift_JIS 8-bit text decodes in cleanly, the
// way nkf guesses: UTF-8 when it is valid UTF-8, then EUC-JP, then
// Shift_JIS; none when none of them fits.
JapaneseGuess guess_japanese(std::string_view bytes);
const char* guess_name(JapaneseGuess g);

}  // namespace mail
