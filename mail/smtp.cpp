/*
 * Sends one composed message through an SMTP server over a Wire, from connecting to QUIT.
 * smtp_send drives the conversation in the order the protocol demands, and Session pairs each
 * command with one reply, turns its code into an Outcome and prints failures to stderr. The first
 * failure returns at once, without QUIT. After DATA the pieces go straight to the wire with no
 * replies between them, until the closing dot brings the server's verdict.
 */
#include "mail/smtp.h"

#include <cctype>
#include <cstdio>

#include "mail/platform.h"
#include "mail/wire.h"

namespace mail {
namespace {

struct Reply {
  int code = 0;  // 0: no reply; -1: no SMTP reply
  std::string text;
};

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A reply: lines "NNN-text" and a last line "NNN text", all of one code.
Reply read_reply(Wire& wire) {
  Reply r;
  std::string line;
  for (;;) {
    // Lines already read are dropped: code 0 has to mean that no whole reply came.
    if (!wire.read_line(line)) return Reply{};
    if (line.size() < 3 || !digit(line[0]) || !digit(line[1]) || !digit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
      return Reply{-1, printable(line)};
    // The three digits were checked above, so stoi cannot throw.
    const int code = std::stoi(line.substr(0, 3));
    if (r.code && code != r.code) return Reply{-1, printable(line)};
    r.code = code;
    if (!r.text.empty()) r.text += " / ";
    r.text += printable(line);
    if (line.size() == 3 || line[3] == ' ') return r;
  }
}

// Borrows the wire and the `who` text, so both must outlive it.
class Session {
 public:
  Session(Wire& w, const char* who) : wire_(w), who_(who) {}

  // Sends a command (or nothing) and wants a reply of class `want` (2 or
  // 3); reports the failure otherwise.
  Outcome step(const std::string& command, int want, const std::string& what) {
    if (!command.empty() && !wire_.send_line(command)) return lost(what);
    const Reply r = read_reply(wire_);
    // Stored before the reply is judged, so that smtp_send can ask for the exact code after a
    // failed step.
    last_ = r.code;
    if (r.code == 0) return lost(what);
    if (r.code < 0) {
      std::fprintf(stderr, "%s: %s: the server's answer is no SMTP reply: %s\n", who_,
                   what.c_str(), r.text.c_str());
      return Outcome::broken;
    }
    // Integer division leaves the first digit: 250 gives 2, while 354 passes only where 3 is
    // wanted.
    if (r.code / 100 == want) return Outcome::done;
    const char* kind = r.code / 100 == 5   ? "the server refused"
                       : r.code / 100 == 4 ? "the server failed for now"
                                           : "unexpected reply";
    std::fprintf(stderr, "%s: %s: %s: %s\n", who_, what.c_str(), kind, r.text.c_str());
    return r.code / 100 == 5   ? Outcome::refused
           : r.code / 100 == 4 ? Outcome::failed_for_now
                               : Outcome::broken;
  }
  Outcome lost(const std::string& what) {
    std::fprintf(stderr, "%s: %s: the connection broke off (closed, or no reply in time)\n", who_,
                 what.c_str());
    return Outcome::broken;
  }
  int last_code() const { return last_; }

 private:
  Wire& wire_;
  const char* who_;
  int last_ = 0;
};

// Text for DATA: a line that starts with "." gets another.
std::string dot_stuffed(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The text is taken to begin a line, so each piece must start on a line of its own: ".x\ny"
  // becomes "..x\ny".
  bool line_start = true;
  for (char c : text) {
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = c == '\n';
  }
  return out;
}

}  // namespace

Outcome smtp_send(const SmtpTarget& target, const Envelope& envelope,
                  const std::vector<Piece>& message, const char* who) {
  Wire wire;
  if (!wire.open(target.host, target.port, target.timeout_seconds)) {
    std::fprintf(stderr, "%s: cannot connect to %s port %d\n", who, target.host.c_str(),
                 target.port);
    return Outcome::no_connection;
  }
  Session s(wire, who);
  Outcome st;
  // The server speaks first, so this step sends nothing and waits for its 2xx.
  if ((st = s.step("", 2, "greeting")) != Outcome::done) return st;
  const std::string me = platform::host_name();
  st = s.step("EHLO " + me, 2, "EHLO");
  // HELO is tried only when EHLO itself was not understood; a lost connection leaves code 0 and a
  // 554 lies outside the range, so both end at the check below.
  if (st != Outcome::done && s.last_code() >= 500 && s.last_code() <= 504)
    st = s.step("HELO " + me, 2, "HELO");
  if (st != Outcome::done) return st;
  if ((st = s.step("MAIL FROM:<" + envelope.from + ">", 2, "sender " + envelope.from)) !=
      Outcome::done)
    return st;
  // One refused recipient ends the sending before DATA, so nobody gets the message.
  for (const std::string& r : envelope.recipients)
    if ((st = s.step("RCPT TO:<" + r + ">", 2, "recipient " + r)) != Outcome::done) return st;
  if ((st = s.step("DATA", 3, "DATA")) != Outcome::done) return st;

  for (const Piece& p : message) {
    bool ok = true;
    switch (p.kind) {
      // Only plain text needs stuffing: the base64 alphabet has no ".".
      case Piece::Kind::text: ok = wire.send(dot_stuffed(p.sjis)); break;
      case Piece::Kind::base64_text: ok = wire.send_base64(p.sjis); break;
      case Piece::Kind::file_base64:
        // The upload's own progress is the library's to show; this names it.
        if (platform::stderr_is_terminal())
          std::fprintf(stderr, "%s: attaching %s (%lld bytes)\n", who, p.file->path.c_str(),
                       static_cast<long long>(p.file->size));
        if (!wire.send_file_base64(p.file->path, static_cast<unsigned>(p.file->size))) {
          std::fprintf(stderr, "%s: the upload of %s did not complete\n", who,
                       p.file->path.c_str());
          // Returned directly, as the failure has just been printed; going on to lost() would
          // report it twice.
          return Outcome::broken;
        }
        break;
    }
    if (!ok) return s.lost("sending the message");
  }
  // The dot ends the message only on a line of its own, so the last piece must have ended its
  // line. A 2xx here means that the server has taken the mail.
  if ((st = s.step(".", 2, "the message")) != Outcome::done) return st;
  // The mail is accepted whatever QUIT gets.
  if (wire.send_line("QUIT")) read_reply(wire);
  return Outcome::done;
}

}  // namespace mail
