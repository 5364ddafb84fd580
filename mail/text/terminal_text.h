// terminal_text.h -- the charsets on the user's side, decided once by the
// command: the terminal's text (what is printed) and what the command line
// holds (the terminal's bytes on POSIX, UTF-8 from Windows's wide command
// line); the names of files and the environment are UTF-8 on every
// platform. And text turned from one into another.
#pragma once

#include <string>
#include <string_view>

#include "mail/text/user_charset.h"

namespace mail {

struct TerminalText {
  UserCharset text = UserCharset::utf8;
  UserCharset arguments = UserCharset::utf8;
};

// `text`, in `from`, in `to`: as it is when they are the same. From UTF-8
// to code page 932 a character without a place there becomes "?", never a
// look-alike (Windows's own converter would write "a" for "ä"), and `lost`
// is set; the other way every character has its place.
std::string recode(std::string_view text, UserCharset from, UserCharset to, bool* lost = nullptr);

}  // namespace mail
