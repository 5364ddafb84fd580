// charset_convert.h -- text in the charsets that the library does not
// decode, to UTF-8 through the platform's own converter (iconv on Linux, a
// Windows code page on Windows).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mail {

// A MIME charset name and its aliases, as each platform's converter names it.
struct ConverterName {
  const char* iconv;       // glibc's name
  unsigned int code_page;  // Windows's code page
};

// The converter's names for a MIME charset name (any spelling that
// normal_charset makes one, an "x-" before a registered name); nullptr when
// the table does not know the name.
const ConverterName* converter_name(std::string_view mime_name);

struct Converted {
  bool ok = false;          // the platform converts this charset
  std::string utf8;         // the text; an undecodable byte becomes U+FFFD
  std::size_t invalid = 0;  // how many bytes (or runs) were undecodable
};

// `bytes` in the charset `mime_name` to UTF-8, zero bytes kept.
Converted convert_to_utf8(std::string_view bytes, std::string_view mime_name);

// How many bytes a character that the converter could not read takes at
// the start of `at`: the whole of a two-byte (or EUC three-byte) code, so
// that the bytes after it are read from their own start; 1 otherwise.
std::size_t unreadable_length(std::string_view at, const ConverterName& name);

namespace platform {
// The backend: the platform's converter. False when it does not know the
// charset; else `utf8` holds the text and `invalid` counts the bytes that
// were replaced by U+FFFD.
bool convert_charset(std::string_view bytes, const ConverterName& name, std::string& utf8,
                     std::size_t& invalid);
}  // namespace platform

}  // namespace mail
