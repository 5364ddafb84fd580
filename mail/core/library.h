// library.h -- the library's string functions with std::string in and out.
//
// Each wrapper offers an output buffer sized for the function's longest
// result under its capacity test, so that only a failure can leave the
// result empty. Texts must hold no NUL byte; the library would stop there.
#pragma once

#include <string>
#include <string_view>

namespace mail::lib {

std::string jis2shift(std::string_view jis);
std::string shift2jis(std::string_view sjis);
std::string shift2utf(std::string_view sjis);
// utf2shift cleans its input (no-break and zero-width spaces); this copy does
// so too and returns the cleaned input through `cleaned` when asked.
std::string utf2shift(std::string_view utf8, std::string* cleaned = nullptr);
std::string bencode(std::string_view bytes);
std::string bdecode(std::string_view base64);
std::string qencode(std::string_view bytes);
std::string qdecode(std::string_view qp);
std::string subheader(std::string_view header);
std::string subjisoneline(std::string_view jis);
std::string subjisquoted(std::string_view qp);
std::string subutfquoted(std::string_view qp);
std::string subutfbase64(std::string_view base64);
std::string subbase64(std::string_view base64);
std::string subutf8bit(std::string_view utf8);

// The library functions by name, for the filters: the whole input in one
// call. nullptr when `name` is none of them.
using Call = std::string (*)(std::string_view);
Call by_name(std::string_view name);

}  // namespace mail::lib
