// smtp.h -- one message sent through an SMTP server: the connection, its
// security and the login chosen as the settings ask, then the
// conversation (smtp_client.h) with the message composed or given as bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/compose/compose.h"
#include "mail/core/diagnostics.h"
#include "mail/core/outcome.h"
#include "mail/net/secure_connection.h"
#include "mail/protocols/smtp_client.h"

namespace mail {

struct SmtpTarget {
  ServerSettings server;
  // AUTH when not empty, with the mechanism chosen from what EHLO offers:
  // XOAUTH2 when there is a token, else PLAIN, else LOGIN.
  std::string user;
  std::string password;      // never shown
  std::string oauth2_token;  // never shown
};

// A composed message's pieces as they go after DATA: text as the library's
// sendjis sends it (dot-stuffed), Shift_JIS text as the base64 of its
// ISO-2022-JP form, files by the library's upload with its progress when
// the stream is the library's socket, else as base64 over the stream.
class PiecesWriter final : public smtp::MessageWriter {
 public:
  explicit PiecesWriter(const std::vector<Piece>& pieces) : pieces_(pieces) {}
  Outcome write(Transport& to, Patience patience, Diagnostics& diagnostics) override;

 private:
  const std::vector<Piece>& pieces_;
};

// Greets the server (EHLO, HELO when EHLO is not known), secures the
// connection as asked (STARTTLS), authenticates when there is a user, names
// the sender and the recipients, sends the message (dot-stuffed) and ends
// it. A certificate that does not verify ends the session before any
// credential is sent; so does a plain connection to an address that is not
// loopback, unless plain authentication is allowed. Failures are told to
// `diagnostics`; so is each attachment's upload, as a note.
Outcome smtp_send(const SmtpTarget& target, const Envelope& envelope,
                  const std::vector<Piece>& message, Diagnostics& diagnostics);
// The same with a message prepared whole, as bytes (see smtp::BytesWriter).
Outcome smtp_send(const SmtpTarget& target, const Envelope& envelope, std::string_view message,
                  Diagnostics& diagnostics);
// The same over what `connector` gives, the message written by `message`.
Outcome smtp_send(const SmtpTarget& target, const Envelope& envelope, smtp::MessageWriter& message,
                  Diagnostics& diagnostics, Connector& connector = network());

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
// FROM, told with `why` (refused). `reached`, when given, is set once the
// server has greeted and answered EHLO over a connection as secure as asked:
// a failure before that is one of reaching the server.
Outcome smtp_send_prepared(const SmtpTarget& target, const Envelope& envelope,
                           const PreparedSender& prepare, Diagnostics& diagnostics,
                           Connector& connector = network(), bool* reached = nullptr);

}  // namespace mail
