// utf7_text.h -- UTF-7 (RFC 2152) to UTF-8, read the same on every
// platform: a base64 run after "+" ends at the first character outside the
// base64 set, and everything after it is literal text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mail {

// `invalid` counts what is no character (a lone surrogate, an 8-bit byte,
// leftover bits that are not zero), each shown as U+FFFD.
std::string utf7_to_utf8(std::string_view utf7, std::size_t* invalid = nullptr);

}  // namespace mail
