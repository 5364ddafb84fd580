// mailbox.h -- the addresses the user gives ("alice@example.jp",
// "<alice@example.jp>", "佐藤 花子 <alice@example.jp>",
// "\"Sato, Hanako\" <alice@example.jp>") and how they go out in a field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/compose/header_field.h"

namespace mail {

struct Mailbox {
  std::string display;  // as the user wrote it, unquoted; may be empty
  std::string address;  // local@domain, without brackets or display name; ASCII
};

// Reads one mailbox; false with `why` set when it is none: an address
// without "@" between its parts, with spaces, line ends, non-ASCII or one
// of <>()[],;:"\ (a domain literal in brackets excepted), or a display name
// with a control character.
bool parse_mailbox(std::string_view text, Mailbox& mailbox, std::string& why);

// How a display name goes out: as atoms, as a quoted string, or as words.
// An empty name gives no token.
void add_display_name(FieldLines& field, const WordText& name);

// A field of mailboxes ("To", "Cc", "From", "Reply-To"), separated by
// commas, one address per line when they do not fit. `names` holds each
// mailbox's display name in the form it goes out in.
std::string address_field(std::string_view name, const std::vector<Mailbox>& mailboxes,
                          const std::vector<WordText>& names);

}  // namespace mail
