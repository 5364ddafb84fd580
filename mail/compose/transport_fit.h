// transport_fit.h -- what SMTP requires of a message's lines, made so with
// as little change as it takes: no line over 998 octets, and, for a server
// without 8BITMIME, no 8-bit byte. A part that breaks the rule is
// re-encoded (quoted-printable or base64 for text, whichever is shorter;
// base64 for anything else) and its Content-Transfer-Encoding says so;
// parts that keep the rule, and every header, stay byte for byte. A message
// without MIME labels that needs this becomes a text/plain part.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/compose/message_text.h"

namespace mail {

struct LineFacts {
  std::size_t long_line = 0;  // the first line over 998 octets, from 1; 0 when none
  std::size_t long_line_octets = 0;
  bool eight_bit = false;  // a byte of 0x80 or more
  bool bare_cr_or_nul = false;
};
LineFacts line_facts(std::string_view crlf_text);

// Makes the message fit; one sentence per re-encoded part in `warnings`.
// True when anything changed.
bool fit_for_transport(MessageText& message, bool eight_bit_allowed,
                       std::vector<std::string>& warnings);

}  // namespace mail
