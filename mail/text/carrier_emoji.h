// carrier_emoji.h -- the pictograms of Japanese phone mail as Unicode emoji.
//
// DoCoMo and SoftBank send them in the user-defined rows of Shift_JIS
// (0xF040 on, which code page 932 reads as private-use characters), au in
// Shift_JIS 0xF340-0xF7FC and in ISO-2022-JP rows 0x75-0x7C (where code
// page 932 has its NEC-selected rows in 0x79-0x7C); SoftBank also in row
// 0xFB, where code page 932 has IBM kanji. Unicode's
// EmojiSources.txt maps each carrier's codes to the emoji.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mail {

enum class Carrier { unknown, docomo, kddi, softbank };

// The carrier whose phones send from this address (a From field's value),
// by its domain; unknown for any other.
Carrier carrier_of(std::string_view from);

// au's Shift_JIS code for its ISO-2022-JP code (rows 0x75 to 0x7C); 0 for
// a code outside those rows.
unsigned au_sjis_code(unsigned char j1, unsigned char j2);

// The emoji (UTF-8) for a carrier's Shift_JIS code; nullptr when none.
const char* carrier_emoji(Carrier carrier, unsigned sjis);

// UTF-8 text with the carriers' pictograms as Unicode emoji. A code that
// only one carrier uses is that carrier's; one that several use is read as
// `from`'s, and left as it is when `from` is unknown; the characters of
// code page 932 that share their codes with `from`'s pictograms are read
// as the pictograms. `kept` counts the
// pictogram codes left as private-use characters.
std::string with_carrier_emoji(std::string_view utf8, Carrier from, std::size_t* kept = nullptr);

}  // namespace mail
