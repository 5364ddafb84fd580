// terminal_text.h -- the charsets on the user's side, decided once by the
// command: the terminal's text (what is printed and what the command line
// holds) and the names of files; and text turned from one into another.
#pragma once

#include <string>
#include <string_view>

#include "mail/text/user_charset.h"

namespace mail {

struct TerminalText {
  UserCharset text = UserCharset::utf8;
  UserCharset file_names = UserCharset::utf8;  // UTF-8 on Linux, code page 932 on Windows
};

// `text`, in `from`, in `to`: as it is when they are the same. From UTF-8
// to code page 932 a character without a place there becomes "?", never a
// look-alike (Windows's own converter would write "a" for "ä"), and `lost`
// is set; the other way every character has its place.
std::string recode(std::string_view text, UserCharset from, UserCharset to, bool* lost = nullptr);

}  // namespace mail
