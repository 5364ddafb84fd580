// smtp.h -- one message sent through an SMTP server.
#pragma once

#include <string>
#include <vector>

#include "mail/compose/compose.h"
#include "mail/core/outcome.h"
#include "mail/net/secure_connection.h"

namespace mail {

struct SmtpTarget {
  ServerSettings server;
  // AUTH when not empty, with the mechanism chosen from what EHLO offers:
  // XOAUTH2 when there is a token, else PLAIN, else LOGIN.
  std::string user;
  std::string password;      // never shown
  std::string oauth2_token;  // never shown
};

struct Envelope {
  std::string from;
  std::vector<std::string> recipients;
};

// Greets the server (EHLO, HELO when EHLO is not known), secures the
// connection as asked (STARTTLS), authenticates when there is a user, names
// the sender and the recipients, sends the pieces (dot-stuffed) and ends the
// message. A certificate that does not verify ends the session before any
// credential is sent; so does a plain connection to an address that is not
// loopback, unless plain authentication is allowed.
// Failures are reported on standard error, starting with `who`.
Outcome smtp_send(const SmtpTarget& target, const Envelope& envelope,
                  const std::vector<Piece>& message, const char* who);

}  // namespace mail
