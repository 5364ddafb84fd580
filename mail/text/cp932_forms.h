// cp932_forms.h -- the characters that Unicode text from other systems
// spells differently from code page 932.
//
// Mac and Unix software write the wave dash, minus sign, double vertical
// line, em dash and the cent, pound and not signs with the code points of
// their JIS mapping; code page 932 holds them under the full-width forms
// (U+FF5E, U+FF0D, U+2225, U+2015, U+FFE0, U+FFE1, U+FFE2), and its
// converter turns the others into "?".
#pragma once

#include <string>
#include <string_view>

namespace mail {

// UTF-8 text with each of them replaced by its code page 932 form.
std::string to_cp932_forms(std::string_view utf8);

}  // namespace mail
