// user_text.h -- the user's text (UTF-8 on Linux, code page 932 on Windows)
// as the Shift_JIS that the library sends.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// Converts one line. UTF-8 first has the characters that code page 932
// spells otherwise respelt; when a character still cannot be represented
// (it comes out as "?" or a best fit), `lost` is set.
std::string user_line_to_sjis(std::string_view line, bool utf8, bool* lost);

// Shift_JIS text in the terminal's encoding.
std::string sjis_to_user(std::string_view sjis, bool utf8);

}  // namespace mail
