// unlabelled_text.h -- a prepared message with raw 8-bit Japanese in its
// header or body and no MIME labels, as scripts and old mailers write it,
// made proper MIME: the header's text as encoded words, the body labelled
// and in a transfer encoding that carries it. The charset is chosen as for
// a composed mail: ISO-2022-JP when every character has a JIS X 0208 form,
// else UTF-8. The 8-bit text is read as the one of UTF-8, EUC-JP and
// Shift_JIS that it decodes cleanly in.
#pragma once

#include <string>
#include <vector>

#include "mail/compose/message_text.h"

namespace mail {

// Whether the message says how its content is to be read: MIME-Version or
// a Content-Type field.
bool carries_mime(const MessageText& message);

// Labels an unlabelled message that holds 8-bit bytes; leaves any other
// alone. Adds one sentence to `warnings` saying what changed. True when the
// message changed.
bool label_unlabelled_text(MessageText& message, std::vector<std::string>& warnings);

// Whether an address field (From, To, Cc, Bcc, Reply-To, Sender and their
// Resent- forms), whose display names go out as words of their own.
bool address_field_name(std::string_view name);

// A field's 8-bit text (UTF-8) written again as ASCII: display names and
// unstructured text as encoded words, ISO-2022-JP when `iso2022jp` allows,
// else UTF-8. The addresses themselves are kept; false (field unchanged)
// when an address is not ASCII.
bool encode_field_text(RawField& field, const std::string& utf8_value, bool iso2022jp);

}  // namespace mail
