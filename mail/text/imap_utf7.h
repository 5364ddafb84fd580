// imap_utf7.h -- IMAP folder names: UTF-8 to and from modified UTF-7, the
// form servers use on the wire ("受信箱" is "&U9dP4Xux-").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mail::imap {

// The wire form of a folder name given in UTF-8. Printable ASCII stands for
// itself ("&" as "&-"); every other character goes as UTF-16 in base64 with
// "," for "/", between "&" and "-". nullopt when `utf8` is not valid UTF-8
// (a stray byte, an overlong form, a surrogate, or past U+10FFFF).
std::optional<std::string> folder_to_wire(std::string_view utf8);

// The UTF-8 form of a folder name as a server sent it. nullopt when it is
// not modified UTF-7: a byte outside printable ASCII, a "&" without its
// "-", a character outside the base64 set, left-over bits that are not
// zero or make no whole UTF-16 unit, an unpaired surrogate, or printable
// ASCII spelt in base64 (which has one form only: itself).
std::optional<std::string> folder_from_wire(std::string_view wire);

}  // namespace mail::imap
