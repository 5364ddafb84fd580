// wide.h -- text inside the command is UTF-8; the Windows API takes UTF-16.
// Every path, argument and environment value crosses here, so that no
// character depends on the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace mail::platform {

// A byte that starts no UTF-8 character becomes U+FFFD.
std::wstring wide(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace mail::platform
