#include "mail/pop3.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "mail/base64_lines.h"
#include "mail/credentials.h"
#include "mail/line_reader.h"
#include "mail/maildir.h"
#include "mail/platform.h"
#include "mail/transport.h"
#include "mail/wire.h"

namespace mail {
namespace {

class Session {
 public:
  Session(Transport& t, Patience patience, const char* who)
      : transport_(t), reader_(t), patience_(patience), who_(who) {}

  // A command whose "-ERR" is no failure to report (CAPA).
  Outcome quiet_step(const std::string& command) {
    if (transport_.write_all(command + "\r\n", patience_.reply_deadline()) != Transport::Result::ok)
      return Outcome::broken;
    std::string line;
    if (reader_.read_line(line, patience_.reply_deadline()) != LineReader::Status::ok)
      return Outcome::broken;
    return line.compare(0, 3, "+OK") == 0 ? Outcome::done : Outcome::refused;
  }
  const LineReader& reader() const { return reader_; }

  // Sends a command (or nothing) and wants "+OK"; `shown` is what the
  // messages call the command (never the password itself).
  Outcome step(const std::string& command, const std::string& shown,
               std::string* reply = nullptr) {
    if (!command.empty() && transport_.write_all(command + "\r\n", patience_.reply_deadline()) !=
                                Transport::Result::ok)
      return lost(shown, transport_.error());
    std::string line;
    const LineReader::Status s = reader_.read_line(line, patience_.reply_deadline());
    if (s != LineReader::Status::ok) return lost(shown, reader_.error(s));
    if (line.compare(0, 3, "+OK") == 0) {
      if (reply) *reply = line;
      return Outcome::done;
    }
    if (line.compare(0, 4, "-ERR") == 0) {
      std::fprintf(stderr, "%s: %s: the server refused: %s\n", who_, shown.c_str(),
                   printable(line).c_str());
      return Outcome::refused;
    }
    std::fprintf(stderr, "%s: %s: the server's answer is no POP3 reply: %s\n", who_,
                 shown.c_str(), printable(line).c_str());
    return Outcome::broken;
  }
  Outcome lost(const std::string& shown, const std::string& why) {
    std::fprintf(stderr, "%s: %s: the connection broke off (%s)\n", who_, shown.c_str(),
                 why.c_str());
    return Outcome::broken;
  }
  // The lines of a multi-line answer up to ".", dot-unstuffed, each with
  // CR LF.
  Outcome lines(std::string& out, const std::string& shown) {
    std::string line;
    const Clock::time_point deadline = patience_.reply_deadline();
    for (;;) {
      const LineReader::Status s = reader_.read_line(line, deadline);
      if (s != LineReader::Status::ok) return lost(shown, reader_.error(s));
      if (line == ".") return Outcome::done;
      out.append(line, !line.empty() && line[0] == '.' ? 1 : 0);
      out += "\r\n";
    }
  }

 private:
  Transport& transport_;
  LineReader reader_;
  Patience patience_;
  const char* who_;
};

// What CAPA lists, upper case; empty when the server does not know CAPA.
std::vector<std::string> capabilities(Session& s) {
  std::string text;
  std::vector<std::string> caps;
  if (s.quiet_step("CAPA") != Outcome::done || s.lines(text, "CAPA") != Outcome::done) return caps;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    caps.push_back(line);
    at = end + 2;
  }
  return caps;
}

bool has(const std::vector<std::string>& caps, const std::string& word) {
  for (const std::string& c : caps)
    if (c == word || c.compare(0, word.size() + 1, word + " ") == 0) return true;
  return false;
}

bool sasl_plain(const std::vector<std::string>& caps) {
  for (const std::string& c : caps) {
    if (c.compare(0, 5, "SASL ") != 0) continue;
    if ((" " + c + " ").find(" PLAIN ") != std::string::npos) return true;
  }
  return false;
}

Outcome unsafe(const char* who, const SecureConnection& c, const std::string& why) {
  std::fprintf(stderr, "%s: %s: %s\n", who, c.peer.c_str(), why.c_str());
  return Outcome::no_connection;
}

// The connection, the greeting, and the upgrade to TLS (STLS) as the
// settings ask; the server's capabilities as they stand over the final
// stream. Ends the session before the login when credentials may not go.
Outcome secure(const ServerSettings& server, SecureConnection& connection,
               std::vector<std::string>& caps, Patience patience, const char* who) {
  std::string error;
  if (!open_connection(server, connection, error)) {
    std::fprintf(stderr, "%s: %s port %d: %s\n", who, server.host.c_str(), server.port,
                 error.c_str());
    return Outcome::no_connection;
  }
  Outcome st;
  {
    Session s(*connection.transport, patience, who);
    if ((st = s.step("", "greeting")) != Outcome::done) return st;
    caps = capabilities(s);
    if (!connection.encrypted && server.security != Security::tls) {
      if (has(caps, "STLS") || (caps.empty() && server.security == Security::starttls)) {
        if ((st = s.step("STLS", "STLS")) != Outcome::done) return st;
        if (!upgrade_connection(connection, s.reader(), server, error))
          return unsafe(who, connection, error);
      } else if (server.security == Security::starttls) {
        return unsafe(who, connection, "the server offers no STLS, which --starttls requires");
      }
    }
    if (s.reader().pending() > 0 && !connection.encrypted)
      return unsafe(who, connection, "the server sent more than it was asked for");
  }
  if (connection.encrypted && server.security != Security::tls) {
    // What was offered in the clear counts for nothing now.
    Session s(*connection.transport, patience, who);
    caps = capabilities(s);
  }
  if (!credentials_allowed(connection, server, error)) return unsafe(who, connection, error);
  return Outcome::done;
}

// The login: AUTH PLAIN when the server offers it, else USER and PASS.
Outcome log_in(Session& s, const Pop3Account& account, const std::vector<std::string>& caps) {
  if (sasl_plain(caps)) {
    std::string blob = std::string(1, '\0') + account.user + std::string(1, '\0') + account.password;
    std::string command = "AUTH PLAIN " + base64(blob);
    forget(blob);
    const Outcome st = s.step(command, "AUTH PLAIN for " + account.user);
    forget(command);
    return st;
  }
  Outcome st;
  if ((st = s.step("USER " + account.user, "USER " + account.user)) != Outcome::done) return st;
  return s.step("PASS " + account.password, "the password");
}

}  // namespace

Outcome pop3_fetch(const Pop3Account& account, const FetchOptions& options, Output& out,
                   PrintReport& report) {
  const char* who = options.print.who;
  Maildir maildir;
  std::string error;
  const Patience patience = Patience::of_seconds(account.server.timeout_seconds);
  SecureConnection connection;
  std::vector<std::string> caps;
  Outcome st;
  if ((st = secure(account.server, connection, caps, patience, who)) != Outcome::done) return st;
  Session s(*connection.transport, patience, who);
  if ((st = log_in(s, account, caps)) != Outcome::done) return st;
  std::string listing;
  if ((st = s.step("LIST", "LIST")) != Outcome::done || (st = s.lines(listing, "LIST")) != Outcome::done)
    return st;
  std::vector<std::string> numbers;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = listing.find("\r\n", at);
    const std::string entry = listing.substr(at, end - at);
    at = end + 2;
    const std::string number = entry.substr(0, entry.find(' '));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
      std::fprintf(stderr, "%s: LIST: a line that is no message number: %s\n", who,
                   printable(entry).c_str());
      return Outcome::broken;
    }
    numbers.push_back(number);
  }
  if (!options.maildir.empty() && !numbers.empty() && !maildir.open(options.maildir, error)) {
    std::fprintf(stderr, "%s: %s\n", who, error.c_str());
    return Outcome::local_error;
  }

  const bool progress = platform::stderr_is_terminal();
  std::size_t total_bytes = 0, count = 0;
  for (const std::string& number : numbers) {
    std::string message;
    if ((st = s.step("RETR " + number, "RETR " + number)) != Outcome::done ||
        (st = s.lines(message, "RETR " + number)) != Outcome::done)
      return st;
    ++count;
    total_bytes += message.size();
    if (!options.maildir.empty() && !maildir.store(message, error)) {
      std::fprintf(stderr, "%s: message %s: %s\n", who, number.c_str(), error.c_str());
      return Outcome::local_error;
    }
    print_message(message, options.label + " #" + number, options.print, out, report);
    if (options.remove && (st = s.step("DELE " + number, "DELE " + number)) != Outcome::done)
      return st;
    if (progress) {
      out.flush();
      std::fprintf(stderr, "\r%s: %zu of %zu messages, %zu bytes", who, count, numbers.size(),
                   total_bytes);
      if (count == numbers.size()) std::fputs("\n", stderr);
    }
  }
  s.step("QUIT", "QUIT");
  return Outcome::done;
}

}  // namespace mail
