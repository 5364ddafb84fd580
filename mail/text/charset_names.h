// charset_names.h -- the character sets that the library decodes, under the
// names that mail software gives them.
#pragma once

#include <string_view>

namespace mail {

enum class Charset { unknown, jis, utf8, sjis };

// Any case; US-ASCII counts as UTF-8, its superset.
Charset charset_named(std::string_view name);

}  // namespace mail
