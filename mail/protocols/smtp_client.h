// smtp_client.h -- the client's side of an SMTP conversation: greeting,
// EHLO (HELO from a server that does not know it), STARTTLS, AUTH, the
// envelope, and the message after DATA, given as bytes or written by the
// caller. It composes nothing and shows no progress.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/core/diagnostics.h"
#include "mail/core/outcome.h"
#include "mail/net/line_reader.h"
#include "mail/net/transport.h"

namespace mail {

struct Envelope {
  std::string from;
  std::vector<std::string> recipients;
};

namespace smtp {

// What EHLO's reply offers.
struct Offers {
  bool starttls = false;
  bool eight_bit_mime = false;    // 8-bit text may go as it is
  bool smtputf8 = false;          // UTF-8 addresses and header text
  std::vector<std::string> auth;  // mechanisms, upper case
  bool offers(const char* mechanism) const;
};

// Sends the message's bytes after DATA's go-ahead, ready for the wire
// (dot-stuffed, CR LF line ends, the last line ended). `broken` with the
// failure told, or `done`.
class MessageWriter {
 public:
  virtual ~MessageWriter() = default;
  virtual Outcome write(Transport& to, Patience patience, Diagnostics& diagnostics) = 0;
};

// A message held as bytes, with LF or CR LF line ends: each line end goes as
// CR LF, a line that starts with "." gets another, and a last line without
// its end is ended.
class BytesWriter final : public MessageWriter {
 public:
  explicit BytesWriter(std::string_view message) : message_(message) {}
  Outcome write(Transport& to, Patience patience, Diagnostics& diagnostics) override;

 private:
  std::string_view message_;
};

// Tells that the connection broke off during `what`, and why when known.
Outcome connection_lost(Diagnostics& diagnostics, const std::string& what, const std::string& why);

// Text for DATA: a line that starts with "." gets another.
std::string dot_stuffed(std::string_view text);

class Client {
 public:
  // Failures are told to `diagnostics`, about the step that failed;
  // `peer` names the server where no step does.
  Client(Transport& transport, Patience patience, std::string peer, Diagnostics& diagnostics);

  Outcome greeting() { return step("", 2, "greeting"); }
  // EHLO `me`, or HELO from a server that does not know EHLO (then nothing
  // is offered).
  Outcome hello(const std::string& me, Offers& offers);
  // STARTTLS: on 220 the caller puts TLS under the conversation (nothing may
  // be left unread, see reader()) and makes a new client over it.
  Outcome starttls() { return step("STARTTLS", 2, "STARTTLS"); }
  // XOAUTH2 when there is a token, else PLAIN, else LOGIN, as offered. The
  // password and the token never show in a message.
  Outcome authenticate(const std::string& user, const std::string& password,
                       const std::string& oauth2_token, const Offers& offers);
  // MAIL FROM, RCPT TO each, DATA, the message, the final ".": once this
  // returns `done` the server has taken the message.
  // `parameters` follow MAIL FROM's address (" BODY=8BITMIME SMTPUTF8").
  Outcome send(const Envelope& envelope, MessageWriter& message,
               const std::string& parameters = {});
  // QUIT, whatever it gets.
  void quit() { ask("QUIT"); }

  const LineReader& reader() const { return reader_; }

 private:
  struct Reply {
    int code = 0;  // 0: no reply; -1: no SMTP reply
    std::string text;
    std::vector<std::string> lines;  // each line's text after the code
    std::string why;                 // why there was no reply
  };
  Reply read_reply();
  Outcome step(const std::string& command, int want, const std::string& what,
               Reply* reply = nullptr);
  Reply ask(const std::string& command);
  Outcome judge(const Reply& r, int want, const std::string& what);
  Outcome lost(const std::string& what, const std::string& why);
  Outcome cannot(const std::string& why);
  Outcome xoauth2(const std::string& user, const std::string& token);
  bool put(std::string_view bytes) {
    return transport_.write_all(bytes, patience_.reply_deadline()) == Io::ok;
  }

  Transport& transport_;
  LineReader reader_;
  Patience patience_;
  std::string peer_;
  Diagnostics& diagnostics_;
  int last_ = 0;
};

}  // namespace smtp
}  // namespace mail
