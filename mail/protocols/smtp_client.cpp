// smtp_client.cpp -- the SMTP conversation, step by step.
#include "mail/protocols/smtp_client.h"

#include <cctype>

#include "mail/mime/base64_lines.h"
#include "mail/net/credentials.h"
#include "mail/text/printable.h"

namespace mail::smtp {
namespace {

// A reply line is at most 512 bytes by the standard; servers write longer
// ones, but none this long.
constexpr std::size_t max_reply_line = 64 * 1024;

// isdigit is undefined for a negative value other than EOF, so a byte above 127 has to be made
// unsigned first.
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Offers read_offers(const std::vector<std::string>& ehlo_lines) {
  Offers o;
  // The first line of an EHLO reply names the server and offers nothing, so reading starts at
  // index 1. An empty list, as after HELO, leaves every offer false.
  for (std::size_t i = 1; i < ehlo_lines.size(); ++i) {
    const std::string line = upper(ehlo_lines[i]);
    if (line == "STARTTLS") o.starttls = true;
    if (line == "8BITMIME") o.eight_bit_mime = true;
    if (line == "SMTPUTF8") o.smtputf8 = true;
    // "AUTH=" is the form of servers older than the standard.
    if (line.compare(0, 5, "AUTH ") == 0 || line.compare(0, 5, "AUTH=") == 0) {
      std::size_t at = 5;
      while (at < line.size()) {
        // For "AUTH PLAIN LOGIN", `at` is 5 and `end` 10, which gives PLAIN; then `at` is 11 and
        // `end` is held to the size, 16, which gives LOGIN. Doubled spaces make `end` equal `at`
        // and add nothing.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) o.auth.push_back(line.substr(at, end - at));
        at = end + 1;
      }
    }
  }
  return o;
}

}  // namespace

// An exact comparison with the upper-cased list, so `mechanism` must be given in upper case.
bool Offers::offers(const char* mechanism) const {
  for (const std::string& m : auth)
    if (m == mechanism) return true;
  return false;
}

// Every call begins as if at a line start, so `text` must not be the rest of a line already begun.
// ".a\n..b\nc.d" becomes "..a\n...b\nc.d"; line ends stay as they are.
std::string dot_stuffed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool line_start = true;
  for (char c : text) {
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = c == '\n';
  }
  return out;
}

// Makes the wire form on the fly, in chunks of about 64 KiB, each with a deadline of its own.
// ".a\nb" goes out as "..a\r\nb\r\n"; an empty message sends nothing.
Outcome BytesWriter::write(Transport& to, Patience patience, Diagnostics& diagnostics) {
  constexpr std::size_t chunk = 64 * 1024;
  std::string out;
  out.reserve(chunk + 1024);
  auto flush = [&] {
    const bool sent = to.write_all(out, patience.reply_deadline()) == Io::ok;
    out.clear();
    return sent;
  };
  bool line_start = true;
  for (std::size_t i = 0; i < message_.size(); ++i) {
    const char c = message_[i];
    if (line_start && c == '.') out += '.';
    // The byte before is looked up in message_, not in `out`: a flush may have emptied `out`
    // between a CR and its LF.
    if (c == '\n' && (i == 0 || message_[i - 1] != '\r')) out += '\r';
    out += c;
    line_start = c == '\n';
    if (out.size() >= chunk && !flush()) break;
  }
  // send() follows with a bare "." line; without this line end the dot would join the last text
  // line and the message would not end.
  if (!line_start) out += "\r\n";
  if (!out.empty() && !flush())
    return connection_lost(diagnostics, "sending the message", to.error());
  return Outcome::done;
}

Client::Client(Transport& transport, Patience patience, std::string peer, Diagnostics& diagnostics)
    : transport_(transport),
      reader_(transport, max_reply_line),
      patience_(patience),
      peer_(std::move(peer)),
      diagnostics_(diagnostics) {}

// A reply: lines "NNN-text" and a last line "NNN text", all of one code,
// whole by the deadline.
Client::Reply Client::read_reply() {
  // One deadline for the whole reply, taken before the first line, so a server that trickles lines
  // cannot stretch the wait.
  const Clock::time_point deadline = patience_.reply_deadline();
  Reply r;
  std::string line;
  for (;;) {
    const Io s = reader_.read_line(line, deadline);
    if (s != Io::ok) {
      // A fresh Reply, because `r` may already hold the code of earlier lines, and judge() knows a
      // lost connection by code 0.
      Reply none;
      none.why = reader_.error(s);
      return none;
    }
    if (line.size() < 3 || !digit(line[0]) || !digit(line[1]) || !digit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
      return Reply{-1, printable(line), {}, {}};
    const int code = std::stoi(line.substr(0, 3));
    if (r.code && code != r.code) return Reply{-1, printable(line), {}, {}};
    r.code = code;
    if (!r.text.empty()) r.text += " / ";
    r.text += printable(line);
    // "250-mx" and "250 AUTH PLAIN" give the lines "mx" and "AUTH PLAIN", while `text` keeps the
    // codes for messages: "250-mx / 250 AUTH PLAIN".
    r.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
    if (line.size() == 3 || line[3] == ' ') return r;
    // No server's reply runs this long; one that does is not heeded.
    if (r.lines.size() > 1000) return Reply{-1, "a reply of more than 1000 lines", {}, {}};
  }
}

// Sends a command (or nothing) and wants a reply of class `want` (2 or 3);
// tells the failure otherwise. `what` names the command.
Outcome Client::step(const std::string& command, int want, const std::string& what, Reply* reply) {
  if (!command.empty() && !put(command + "\r\n")) return lost(what, transport_.error());
  Reply r = ask("");
  const Outcome st = judge(r, want, what);
  // Moved out only after judge() has read it.
  if (reply) *reply = std::move(r);
  return st;
}

// Sends a command (or nothing) and reads the reply, whatever it is.
Client::Reply Client::ask(const std::string& command) {
  if (!command.empty() && !put(command + "\r\n")) {
    Reply none;
    none.why = transport_.error();
    return none;
  }
  Reply r = read_reply();
  // Kept for hello(), which needs the exact code where an Outcome tells only the class. A failed
  // write leaves the earlier value.
  last_ = r.code;
  return r;
}

Outcome Client::judge(const Reply& r, int want, const std::string& what) {
  if (r.code == 0) return lost(what, r.why);
  if (r.code < 0) {
    diagnostics_.error(what, "the server's answer is no SMTP reply: " + r.text);
    return Outcome::broken;
  }
  // The first digit decides: 535 gives 5, refused; 451 gives 4, failed for now; 354 where 2 was
  // wanted is broken.
  const int got = r.code / 100;
  if (got == want) return Outcome::done;
  const char* kind = got == 5   ? "the server refused"
                     : got == 4 ? "the server failed for now"
                                : "unexpected reply";
  diagnostics_.error(what, std::string(kind) + ": " + r.text);
  return got == 5 ? Outcome::refused : got == 4 ? Outcome::failed_for_now : Outcome::broken;
}

Outcome connection_lost(Diagnostics& diagnostics, const std::string& what, const std::string& why) {
  diagnostics.error(what, "the connection broke off (" +
                              (why.empty() ? std::string("closed, or no reply in time") : why) +
                              ")");
  return Outcome::broken;
}

Outcome Client::lost(const std::string& what, const std::string& why) {
  return connection_lost(diagnostics_, what, why);
}

// The server cannot do what the user asked (no AUTH the tool knows).
Outcome Client::cannot(const std::string& why) {
  diagnostics_.error(peer_, why);
  return Outcome::refused;
}

Outcome Client::hello(const std::string& me, Offers& offers) {
  Reply ehlo;
  Outcome st = step("EHLO " + me, 2, "EHLO", &ehlo);
  // These codes say that the command is not known or not taken; another failure, such as 554 or a
  // lost connection, is final. The reply is emptied so that the refusal's lines are not read as
  // offers.
  if (st != Outcome::done && last_ >= 500 && last_ <= 504) {
    ehlo = Reply{};
    st = step("HELO " + me, 2, "HELO");
  }
  offers = read_offers(ehlo.lines);
  return st;
}

Outcome Client::xoauth2(const std::string& user, const std::string& token) {
  // The literals stay apart because a hex escape takes every hex digit after it: "\x01auth" would
  // begin with the byte 0x1a.
  std::string blob = "user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01";
  const Reply r = ask("AUTH XOAUTH2 " + base64(blob));
  forget(blob);
  if (r.code == 334) {
    // A refused token comes back as a challenge with the server's words;
    // an empty line ends the exchange with the real refusal.
    if (!put("\r\n")) return lost("AUTH XOAUTH2", transport_.error());
    // The empty command makes step() only read, as the line has just been sent.
    return step("", 2, "AUTH XOAUTH2");
  }
  return judge(r, 2, "AUTH XOAUTH2");
}

Outcome Client::authenticate(const std::string& user, const std::string& password,
                             const std::string& oauth2_token, const Offers& offers) {
  if (!oauth2_token.empty()) {
    // A token is not exchanged for the password: without XOAUTH2 the login ends here, even if
    // PLAIN is offered.
    if (!offers.offers("XOAUTH2")) return cannot("the server offers no AUTH XOAUTH2 for the token");
    return xoauth2(user, oauth2_token);
  }
  if (offers.offers("PLAIN")) {
    // The NULs are built as strings of length one, since a "\0" literal would add nothing. User
    // "a" and password "b" make four bytes, sent as AGEAYg==.
    std::string blob = std::string(1, '\0') + user + std::string(1, '\0') + password;
    std::string command = "AUTH PLAIN " + base64(blob);
    forget(blob);
    const Outcome st = step(command, 2, "AUTH PLAIN");
    forget(command);
    return st;
  }
  if (offers.offers("LOGIN")) {
    Outcome st;
    // Each 3xx reply asks for the next item; the prompt's text is not looked at, and only the
    // password's reply may be 2xx.
    if ((st = step("AUTH LOGIN", 3, "AUTH LOGIN")) != Outcome::done) return st;
    if ((st = step(base64(user), 3, "AUTH LOGIN (the user name)")) != Outcome::done) return st;
    return step(base64(password), 2, "AUTH LOGIN (the password)");
  }
  std::string list;
  for (const std::string& m : offers.auth) list += (list.empty() ? "" : " ") + m;
  return cannot(offers.auth.empty() ? "the server offers no AUTH, so the user cannot log in"
                                    : "the server offers no AUTH that the tool knows (it offers " +
                                          list + "; the tool knows PLAIN, LOGIN and XOAUTH2)");
}

// Each step needs the one before it accepted. One refused recipient ends the sending before DATA,
// so the others get nothing either.
Outcome Client::send(const Envelope& envelope, MessageWriter& message,
                     const std::string& parameters) {
  Outcome st;
  if ((st = step("MAIL FROM:<" + envelope.from + ">" + parameters, 2, "sender " + envelope.from)) !=
      Outcome::done)
    return st;
  for (const std::string& r : envelope.recipients) {
    // ask() rather than step(), since the reply decides whether the failure is told of the sender
    // or of the recipient.
    const Reply reply = ask("RCPT TO:<" + r + ">");
    // Servers that delay their checks refuse the sender only at RCPT.
    const bool sender_refused = reply.code >= 400 && reply.code < 600 &&
                                upper(reply.text).find("SENDER ADDRESS") != std::string::npos;
    if ((st = judge(reply, 2,
                    sender_refused
                        ? "sender " + envelope.from + " (refused when naming the recipient " + r +
                              "; check --from or the account's from)"
                        : "recipient " + r)) != Outcome::done)
      return st;
  }
  if ((st = step("DATA", 3, "DATA")) != Outcome::done) return st;
  // On failure the final "." is not sent, so the server is never told that the message is
  // complete.
  if ((st = message.write(transport_, patience_, diagnostics_)) != Outcome::done) return st;
  return step(".", 2, "the message");
}

}  // namespace mail::smtp
