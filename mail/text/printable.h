// printable.h -- a server's text, or a name it gave, made safe to print on
// a terminal.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// The text with each control character (C0, DEL and C1, the last also as
// the lone byte) and each byte that is no UTF-8 made "?"; the rest of UTF-8
// stays.
std::string printable(std::string_view text);

}  // namespace mail
