// user_field.h -- a header field the user adds ("X-Priority: 1"). The rule:
// a field name of printable ASCII without ":", a value without line ends or
// control characters, and none of the fields the tool writes itself (Date,
// From, To, Cc, Bcc, Reply-To, Subject, Message-ID, MIME-Version) nor any
// Content-* field, which would change how the message is read.
#pragma once

#include <string>
#include <string_view>

namespace mail {

struct UserField {
  std::string name;
  std::string value;  // the user's text, spaces after the ":" dropped
};

// Reads "Name: value"; false with `why` set when the rule above refuses it.
bool parse_user_field(std::string_view text, UserField& field, std::string& why);

}  // namespace mail
