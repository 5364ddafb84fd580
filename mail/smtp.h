// smtp.h -- one message sent through an SMTP server.
#pragma once

#include <string>
#include <vector>

#include "mail/compose.h"
#include "mail/outcome.h"

namespace mail {

struct SmtpTarget {
  std::string host;
  int port = 25;
  int timeout_seconds = 60;
};

struct Envelope {
  std::string from;
  std::vector<std::string> recipients;
};

// Greets the server (EHLO, HELO when EHLO is not known), names the sender
// and the recipients, sends the pieces (dot-stuffed) and ends the message.
// Failures are reported on standard error, starting with `who`.
Outcome smtp_send(const SmtpTarget& target, const Envelope& envelope,
                  const std::vector<Piece>& message, const char* who);

}  // namespace mail
