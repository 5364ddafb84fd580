// parameter_writing.h -- parameters of a MIME header field written, each on
// a folded line of its own starting with ";": RFC 2231 values for file
// names, and the older quoted form with encoded words that some readers
// still want. Reading them is the MIME parser's (parse_params, mime.h).
#pragma once

#include <string>
#include <string_view>

#include "mail/compose/header_field.h"

namespace mail {

// name="value" when the value is short printable ASCII without quotes or
// backslashes; else name*=UTF-8''%XX..., split into name*0*=, name*1*= ...
// continuations of at most 76 columns a line.
std::string rfc2231_parameter(std::string_view name, std::string_view utf8);

// name="value", the value as it is when plain ASCII without quotes or
// backslashes, else as encoded words on folded lines.
std::string word_parameter(std::string_view name, const WordText& value);

}  // namespace mail
