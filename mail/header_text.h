// header_text.h -- header values to Shift_JIS, prepared for subheader.
//
// subheader matches prefixes case-sensitively, keeps the white space
// between adjacent encoded words and converts a whole line by the character
// set of its last word. So each value is taken apart first: encoded words
// are found and their charset and encoding letters respelt as the prefix
// table spells them, the blanks between adjacent words dropped (RFC 2047),
// and each run of words in one character set decoded by a call of its own.
// Text outside the words is not given to subheader at all: 8-bit text is
// taken as UTF-8 when it is valid UTF-8, as ISO-2022-JP when it holds ESC,
// else as Shift_JIS.
#pragma once

#include <string>
#include <string_view>

#include "mail/mime.h"

namespace mail {

// An unfolded header value (no line ends; NUL bytes are dropped) in
// Shift_JIS. `unknown` is set when a word's charset is not one the library
// decodes (the word is then left as written).
std::string decode_header(std::string_view value, bool* unknown = nullptr);

// A parameter value (RFC 2231, or quoted text holding encoded words).
std::string decode_param(const Param& p, bool* unknown = nullptr);

// 8-bit text outside encoded words to Shift_JIS.
std::string raw_text_to_sjis(std::string_view text);

}  // namespace mail
