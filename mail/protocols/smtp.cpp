#include "mail/protocols/smtp.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>

#include "mail/mime/base64_lines.h"
#include "mail/net/credentials.h"
#include "mail/core/library.h"
#include "mail/net/line_reader.h"
#include "mail/core/platform.h"
#include "mail/net/wire.h"
#include "tegamix.h"

namespace mail {
namespace {

struct Reply {
  int code = 0;  // 0: no reply; -1: no SMTP reply
  std::string text;
  std::vector<std::string> lines;  // each line's text after the code
  std::string why;                 // why there was no reply
};

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A reply: lines "NNN-text" and a last line "NNN text", all of one code,
// whole by the deadline.
Reply read_reply(LineReader& reader, Clock::time_point deadline) {
  Reply r;
  std::string line;
  for (;;) {
    const LineReader::Status s = reader.read_line(line, deadline);
    if (s != LineReader::Status::ok) {
      Reply none;
      none.why = reader.error(s);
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
    r.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
    if (line.size() == 3 || line[3] == ' ') return r;
    // No server's reply runs this long; one that does is not heeded.
    if (r.lines.size() > 1000) return Reply{-1, "a reply of more than 1000 lines", {}, {}};
  }
}

// What EHLO's reply offers.
struct Offers {
  bool starttls = false;
  bool eight_bit_mime = false;
  bool smtputf8 = false;
  std::vector<std::string> auth;  // mechanisms, upper case
};

Offers read_offers(const Reply& ehlo) {
  Offers o;
  for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
    const std::string line = upper(ehlo.lines[i]);
    if (line == "STARTTLS") o.starttls = true;
    if (line == "8BITMIME") o.eight_bit_mime = true;
    if (line == "SMTPUTF8") o.smtputf8 = true;
    // "AUTH=" is the form of servers older than the standard.
    if (line.compare(0, 5, "AUTH ") == 0 || line.compare(0, 5, "AUTH=") == 0) {
      std::size_t at = 5;
      while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) o.auth.push_back(line.substr(at, end - at));
        at = end + 1;
      }
    }
  }
  return o;
}

bool offered(const Offers& o, const char* mechanism) {
  for (const std::string& m : o.auth)
    if (m == mechanism) return true;
  return false;
}

// A reply line is at most 512 bytes by the standard; servers write longer
// ones, but none this long.
constexpr std::size_t max_reply_line = 64 * 1024;

class Session {
 public:
  Session(SecureConnection& c, const ServerSettings& server, const char* who)
      : connection_(c),
        reader_(std::make_unique<LineReader>(*c.transport, max_reply_line)),
        patience_(server.patience()),
        who_(who) {}

  // Sends a command (or nothing) and wants a reply of class `want` (2 or
  // 3); reports the failure otherwise. `what` names the command in messages.
  Outcome step(const std::string& command, int want, const std::string& what,
               Reply* reply = nullptr) {
    if (!command.empty() && !send(command + "\r\n")) return lost(what, transport().error());
    Reply r = ask("");
    const Outcome st = judge(r, want, what);
    if (reply) *reply = std::move(r);
    return st;
  }
  // Sends a command (or nothing) and reads the reply, whatever it is.
  Reply ask(const std::string& command) {
    if (!command.empty() && !send(command + "\r\n")) {
      Reply none;
      none.why = transport().error();
      return none;
    }
    Reply r = read_reply(*reader_, patience_.reply_deadline());
    last_ = r.code;
    return r;
  }
  // The reply of class `want`, or the failure reported.
  Outcome judge(const Reply& r, int want, const std::string& what) {
    if (r.code == 0) return lost(what, r.why);
    if (r.code < 0) {
      std::fprintf(stderr, "%s: %s: the server's answer is no SMTP reply: %s\n", who_,
                   what.c_str(), r.text.c_str());
      return Outcome::broken;
    }
    const int got = r.code / 100;
    if (got == want) return Outcome::done;
    const char* kind = got == 5   ? "the server refused"
                       : got == 4 ? "the server failed for now"
                                  : "unexpected reply";
    std::fprintf(stderr, "%s: %s: %s: %s\n", who_, what.c_str(), kind, r.text.c_str());
    return got == 5 ? Outcome::refused : got == 4 ? Outcome::failed_for_now : Outcome::broken;
  }
  Outcome lost(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "%s: %s: the connection broke off (%s)\n", who_, what.c_str(),
                 why.empty() ? "closed, or no reply in time" : why.c_str());
    return Outcome::broken;
  }
  // A local reason not to go on (no TLS where it is needed, a certificate
  // that does not verify, credentials that may not go in the clear).
  Outcome unsafe(const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", who_, connection_.peer.c_str(), why.c_str());
    return Outcome::no_connection;
  }
  // The server cannot do what the user asked (no AUTH the tool knows).
  Outcome cannot(const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", who_, connection_.peer.c_str(), why.c_str());
    return Outcome::refused;
  }
  bool send(std::string_view bytes) {
    return transport().write_all(bytes, patience_.reply_deadline()) == Transport::Result::ok;
  }
  // The reader's bytes are checked, then the stream is encrypted under it.
  bool upgrade(const ServerSettings& server, std::string& error) {
    if (!upgrade_connection(connection_, *reader_, server, error)) return false;
    reader_ = std::make_unique<LineReader>(*connection_.transport, max_reply_line);
    return true;
  }
  Transport& transport() { return *connection_.transport; }
  int last_code() const { return last_; }

 private:
  SecureConnection& connection_;
  std::unique_ptr<LineReader> reader_;
  Patience patience_;
  const char* who_;
  int last_ = 0;
};

// Text for DATA: a line that starts with "." gets another.
std::string dot_stuffed(const std::string& text) {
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

// EHLO, or HELO from a server that does not know EHLO.
Outcome greet(Session& s, Reply& ehlo) {
  const std::string me = platform::host_name();
  Outcome st = s.step("EHLO " + me, 2, "EHLO", &ehlo);
  if (st != Outcome::done && s.last_code() >= 500 && s.last_code() <= 504) {
    ehlo = Reply{};
    st = s.step("HELO " + me, 2, "HELO");
  }
  return st;
}

Outcome authenticate(Session& s, const SmtpTarget& target, const Offers& offers) {
  const std::string& user = target.user;
  if (!target.oauth2_token.empty()) {
    if (!offered(offers, "XOAUTH2"))
      return s.cannot("the server offers no AUTH XOAUTH2 for the token");
    std::string blob = "user=" + user + "\x01" + "auth=Bearer " + target.oauth2_token + "\x01\x01";
    const Reply r = s.ask("AUTH XOAUTH2 " + base64(blob));
    forget(blob);
    if (r.code == 334) {
      // A refused token comes back as a challenge with the server's words;
      // an empty line ends the exchange with the real refusal.
      if (!s.send("\r\n")) return s.lost("AUTH XOAUTH2", s.transport().error());
      return s.step("", 2, "AUTH XOAUTH2");
    }
    return s.judge(r, 2, "AUTH XOAUTH2");
  }
  if (offered(offers, "PLAIN")) {
    std::string blob = std::string(1, '\0') + user + std::string(1, '\0') + target.password;
    std::string command = "AUTH PLAIN " + base64(blob);
    forget(blob);
    const Outcome st = s.step(command, 2, "AUTH PLAIN");
    forget(command);
    return st;
  }
  if (offered(offers, "LOGIN")) {
    Outcome st;
    if ((st = s.step("AUTH LOGIN", 3, "AUTH LOGIN")) != Outcome::done) return st;
    if ((st = s.step(base64(user), 3, "AUTH LOGIN (the user name)")) != Outcome::done) return st;
    return s.step(base64(target.password), 2, "AUTH LOGIN (the password)");
  }
  std::string list;
  for (const std::string& m : offers.auth) list += (list.empty() ? "" : " ") + m;
  return s.cannot(offers.auth.empty()
                      ? "the server offers no AUTH, so the user cannot log in"
                      : "the server offers no AUTH that the tool knows (it offers " + list +
                            "; the tool knows PLAIN, LOGIN and XOAUTH2)");
}

// A file as base64 over a stream that the library's upload cannot use.
bool stream_file_base64(Session& s, const AttachmentFile& file) {
  std::FILE* f = std::fopen(file.path.c_str(), "rb");
  if (!f) return false;
  Base64Lines lines;
  std::string chunk(1 << 16, '\0');
  std::int64_t left = file.size;
  bool ok = true;
  while (ok && left > 0) {
    const std::size_t want = left < static_cast<std::int64_t>(chunk.size())
                                 ? static_cast<std::size_t>(left)
                                 : chunk.size();
    const std::size_t got = std::fread(chunk.data(), 1, want, f);
    if (got == 0) break;
    left -= static_cast<std::int64_t>(got);
    ok = s.send(lines.add(std::string_view(chunk.data(), got)));
  }
  std::fclose(f);
  return ok && left == 0 && s.send(lines.finish());
}

// The conversation up to the message's text: greeting, STARTTLS, AUTH,
// MAIL FROM (with `parameters` from what the server offers), RCPT TO and
// DATA; then `body` sends the text and "." ends it.
Outcome submit(const SmtpTarget& target, const Envelope& envelope, const char* who,
               const std::function<Outcome(Session&, const Offers&, std::string&)>& plan,
               const std::function<Outcome(Session&)>& body) {
  const ServerSettings& server = target.server;
  SecureConnection connection;
  std::string error;
  if (!open_connection(server, connection, error)) {
    std::fprintf(stderr, "%s: %s port %d: %s\n", who, server.host.c_str(), server.port,
                 error.c_str());
    return Outcome::no_connection;
  }
  Session s(connection, server, who);
  Outcome st;
  {
    const Reply hello = s.ask("");
    if (hello.code == 0 && !connection.encrypted) {
      // A server that speaks TLS from the first byte waits for the client
      // and says nothing: the likeliest reason for a greeting that never comes.
      std::fprintf(stderr,
                   "%s: greeting: no greeting came (%s); a server that speaks TLS from the first "
                   "byte sends none: if port %d is such a port (465 usually is), use --tls "
                   "(smtp-tls = yes in the accounts file)\n",
                   who, hello.why.empty() ? "closed, or no reply in time" : hello.why.c_str(),
                   server.port);
      return Outcome::broken;
    }
    if ((st = s.judge(hello, 2, "greeting")) != Outcome::done) return st;
  }
  Reply ehlo;
  if ((st = greet(s, ehlo)) != Outcome::done) return st;
  Offers offers = read_offers(ehlo);
  if (!connection.encrypted && server.security != Security::tls) {
    if (offers.starttls) {
      if ((st = s.step("STARTTLS", 2, "STARTTLS")) != Outcome::done) return st;
      if (!s.upgrade(server, error)) return s.unsafe(error);
      // What was offered in the clear counts for nothing now.
      if ((st = greet(s, ehlo)) != Outcome::done) return st;
      offers = read_offers(ehlo);
    } else if (server.security == Security::starttls) {
      return s.unsafe("the server offers no STARTTLS, which --starttls requires");
    }
  }
  if (!target.user.empty()) {
    if (!credentials_allowed(connection, server, error)) return s.unsafe(error);
    if ((st = authenticate(s, target, offers)) != Outcome::done) return st;
  }
  std::string parameters;
  if ((st = plan(s, offers, parameters)) != Outcome::done) {
    s.ask("QUIT");
    return st;
  }
  if ((st = s.step("MAIL FROM:<" + envelope.from + ">" + parameters, 2,
                   "sender " + envelope.from)) != Outcome::done)
    return st;
  for (const std::string& r : envelope.recipients) {
    const Reply reply = s.ask("RCPT TO:<" + r + ">");
    // Servers that delay their checks refuse the sender only at RCPT.
    const bool sender_refused = reply.code >= 400 && reply.code < 600 &&
                                upper(reply.text).find("SENDER ADDRESS") != std::string::npos;
    if ((st = s.judge(reply, 2,
                      sender_refused ? "sender " + envelope.from + " (refused when naming the "
                                       "recipient " + r + "; check --from or the account's from)"
                                     : "recipient " + r)) != Outcome::done)
      return st;
  }
  if ((st = s.step("DATA", 3, "DATA")) != Outcome::done) return st;
  if ((st = body(s)) != Outcome::done) return st;
  if ((st = s.step(".", 2, "the message")) != Outcome::done) return st;
  // The mail is accepted whatever QUIT gets.
  s.ask("QUIT");
  return Outcome::done;
}

}  // namespace

Outcome smtp_send(const SmtpTarget& target, const Envelope& envelope,
                  const std::vector<Piece>& message, const char* who) {
  auto plain = [](Session&, const Offers&, std::string&) { return Outcome::done; };
  return submit(target, envelope, who, plain, [&](Session& s) {
  for (const Piece& p : message) {
    bool ok = true;
    switch (p.kind) {
      case Piece::Kind::text: ok = s.send(lib::shift2jis(dot_stuffed(p.sjis))); break;
      case Piece::Kind::base64_text: ok = s.send(lib::bencode(lib::shift2jis(p.sjis))); break;
      case Piece::Kind::file_base64: {
        // The upload's own progress is the library's to show; this names it.
        if (platform::stderr_is_terminal())
          std::fprintf(stderr, "%s: attaching %s (%lld bytes)\n", who, p.file->path.c_str(),
                       static_cast<long long>(p.file->size));
        const int sock = s.transport().plain_socket();
        const bool whole =
            sock != -1 ? ::sendsockfile64(sock, p.file->path.c_str(),
                                          static_cast<unsigned>(p.file->size)) ==
                             static_cast<int>(static_cast<unsigned>(p.file->size))
                       : stream_file_base64(s, *p.file);
        if (!whole) {
          std::fprintf(stderr, "%s: the upload of %s did not complete\n", who,
                       p.file->path.c_str());
          return Outcome::broken;
        }
        break;
      }
    }
    if (!ok) return s.lost("sending the message", s.transport().error());
  }
  return Outcome::done;
  });
}

Outcome smtp_send_prepared(const SmtpTarget& target, const Envelope& envelope,
                           const PreparedSender& prepare, const char* who) {
  std::string bytes;
  auto plan = [&](Session& s, const Offers& offers, std::string& parameters) {
    PreparedBytes ready;
    std::string why;
    if (!prepare(offers.eight_bit_mime, offers.smtputf8, ready, why))
      return s.cannot(why);
    if (ready.eight_bit && offers.eight_bit_mime) parameters += " BODY=8BITMIME";
    if (ready.smtputf8) parameters += " SMTPUTF8";
    bytes = std::move(ready.bytes);
    return Outcome::done;
  };
  return submit(target, envelope, who, plan, [&](Session& s) {
    // The pieces of a long message go as they are stuffed, so that the
    // conversation never holds a second copy of all of it.
    constexpr std::size_t chunk = 1 << 16;
    bool line_start = true;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      std::string piece;
      for (char c : std::string_view(bytes).substr(at, chunk)) {
        if (line_start && c == '.') piece += '.';
        piece += c;
        line_start = c == '\n';
      }
      if (!s.send(piece)) return s.lost("sending the message", s.transport().error());
    }
    return Outcome::done;
  });
}

}  // namespace mail
