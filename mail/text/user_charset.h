// user_charset.h -- what the user's texts are written in, and whether a mail
// in ISO-2022-JP can carry them.
//
// ISO-2022-JP holds ASCII and the characters of JIS X 0208 (half-width
// katakana go out as their full-width forms). Code page 932 has more: the
// NEC row 13 symbols, the NEC-selected and IBM extensions (髙 is 0xFBFC) and
// the user-defined area; a text with one of those, or with a character that
// code page 932 lacks, goes out in UTF-8 instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mail/text/japanese_text.h"  // valid_utf8

namespace mail {

enum class UserCharset { utf8, cp932 };

// A text as the user gave it: an argument or a line of a body file.
struct UserText {
  std::string_view bytes;
  UserCharset charset = UserCharset::utf8;
};

// Whether Shift_JIS text holds only characters that ISO-2022-JP can carry:
// no lead byte of the extensions or of the user-defined area, no byte that
// is no character. Does not look up whether a pair is assigned.
bool jis_x0208_only(std::string_view sjis);

// The text as Shift_JIS when ISO-2022-JP can carry every character of it,
// each as itself; false otherwise (`sjis` then undefined).
bool jis_form(UserText text, std::string& sjis);

// The text in UTF-8. Returns false when a byte stands for no character: in
// UTF-8 text it becomes U+FFFD, in code page 932 text the converter's
// replacement (U+30FB).
bool utf8_form(UserText text, std::string& utf8);

// The first character of the text that ISO-2022-JP cannot carry, as its
// code point (0 when there is none; 0xFFFD for a byte that is no character).
char32_t first_outside_jis(UserText text);

// "U+9AD9": a character named in ASCII, for messages.
std::string code_point_name(char32_t c);

}  // namespace mail
