// prepared_message.h -- a whole message that another program prepared (a
// mail client, git, a script), made ready to send: its envelope from the
// options or its own fields, Bcc dropped, raw 8-bit Japanese without labels
// made MIME, and then, for the server at hand, whatever SMTP requires
// (line length, 8-bit content, 8-bit header text) and nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/compose/address_list.h"
#include "mail/compose/message_text.h"

namespace mail {

struct PreparedOptions {
  std::string sender;                   // the envelope sender; empty: From, else Sender
  std::vector<std::string> recipients;  // addresses given besides the message
  bool recipients_from_fields = false;  // To, Cc and Bcc name the recipients too
  std::string full_name;                // for a From field the message lacks
  std::string last_sender;              // when neither the option nor a field names one
};

struct Prepared {
  MessageText message;
  std::string sender;
  std::vector<ListedAddress> recipients;  // each once, in order
  std::vector<std::string> warnings;      // what changed, in sentences
};

// False with `error` saying what is missing (no sender, no recipient, no
// header at all).
bool prepare_message(std::string_view bytes, const PreparedOptions& options, Prepared& out,
                     std::string& error);

// What a server takes besides plain SMTP.
struct ServerExtensions {
  bool eight_bit_mime = false;
  bool smtputf8 = false;
};

struct Outgoing {
  std::string bytes;       // CR LF lines, ended by CR LF; not dot-stuffed
  bool eight_bit = false;  // BODY=8BITMIME
  bool smtputf8 = false;   // SMTPUTF8
  std::vector<std::string> warnings;
};

// The message as this server can take it; false with `error` when it
// cannot take it at all (a non-ASCII address to a server without SMTPUTF8,
// a header line that cannot be folded within 998 octets).
bool outgoing_for(const Prepared& prepared, const ServerExtensions& server, Outgoing& out,
                  std::string& error);

}  // namespace mail
