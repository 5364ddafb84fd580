// compose.h -- the header fields and MIME framing of a Japanese mail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli::mail {

// The subject (Shift_JIS) as "Subject:" and ISO-2022-JP B words, each word
// whole characters and at most 75 columns, folded onto lines of at most 76
// columns with CR LF and a space. Pure ASCII without "=?" stays as it is.
std::string subject_field(std::string_view sjis);

// An RFC 2231 parameter (name*=UTF-8''%XX..., or name*0*=, name*1*= ...
// continuations when long) for a UTF-8 value, each piece on its own folded
// line; starts with ";".
std::string rfc2231_param(std::string_view name, std::string_view utf8);

// A quoted parameter holding the value (Shift_JIS) as ISO-2022-JP B words.
std::string encoded_word_param(std::string_view name, std::string_view sjis);

// A content type for a file name, from its extension.
const char* content_type_for(std::string_view file_name);

// A boundary and a Message-ID that no text of this mail can hold.
std::string make_boundary();
std::string make_message_id(std::string_view from);

}  // namespace cli::mail
