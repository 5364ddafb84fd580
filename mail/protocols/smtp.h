// smtp.h -- one message sent through an SMTP server.
#pragma once

#include <functional>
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

// A message prepared elsewhere, made ready for the server once its EHLO
// reply says what it takes: 8BITMIME (8-bit text may go as it is) and
// SMTPUTF8 (UTF-8 addresses and header text).
struct PreparedBytes {
  std::string bytes;       // CR LF lines, ended by CR LF; not dot-stuffed
  bool eight_bit = false;  // sent with BODY=8BITMIME
  bool smtputf8 = false;   // sent with SMTPUTF8
};
using PreparedSender =
    std::function<bool(bool eight_bit_mime, bool smtputf8, PreparedBytes& out, std::string& why)>;

// As smtp_send, with the message's bytes from `prepare`; a message the
// server cannot take (prepare returns false) ends the session before MAIL
// FROM, reported with `why`.
Outcome smtp_send_prepared(const SmtpTarget& target, const Envelope& envelope,
                           const PreparedSender& prepare, const char* who);

}  // namespace mail
