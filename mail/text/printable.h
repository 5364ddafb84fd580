// printable.h -- a server's text, or a name it gave, made safe to print on
// a terminal.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// The text with each control byte (below 0x20, and DEL) made "?".
std::string printable(std::string_view text);

}  // namespace mail
