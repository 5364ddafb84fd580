// charset_names.h -- the character sets that the library decodes, under the
// names that mail software gives them.
#pragma once

#include <string>
#include <string_view>

namespace mail {

enum class Charset { unknown, jis, utf8, sjis };

// A charset label as mail software writes it, in one spelling: lower case,
// without quotes, backslashes or blanks, without a "charset=" written into
// the value or an RFC 2231 "*language", "_" as "-".
std::string normal_charset(std::string_view label);

// Any spelling; US-ASCII counts as UTF-8, its superset.
Charset charset_named(std::string_view name);

// Whether the label names US-ASCII (or nothing).
bool ascii_charset(std::string_view name);

}  // namespace mail
