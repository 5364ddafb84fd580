/*
 * Fetches a whole mailbox over one connection: greeting and login, LIST for the message numbers,
 * then RETR for each number, with storing, printing and deletion as the options ask. Session
 * carries the dialogue: step sends one command and judges the one-line reply, and lines collects
 * the multi-line answer that follows a good LIST or RETR. The first outcome other than done ends
 * the fetch and goes back to the caller.
 */
#include "mail/pop3.h"

#include <cstdio>
#include <vector>

#include "mail/line_reader.h"
#include "mail/maildir.h"
#include "mail/platform.h"
#include "mail/transport.h"
#include "mail/wire.h"

namespace mail {
namespace {

// Holds the transport by reference, so the transport must outlive it. Calls must follow the
// protocol's order, because each reply is matched to a command only by its position in the stream.
class Session {
 public:
  Session(Transport& t, Patience patience, const char* who)
      : transport_(t), reader_(t), patience_(patience), who_(who) {}

  // Sends a command (or nothing) and wants "+OK"; `shown` is what the
  // messages call the command (never the password itself).
  Outcome step(const std::string& command, const std::string& shown,
               std::string* reply = nullptr) {
    // An empty command sends nothing and only waits, which is how the greeting is read. Writing
    // and reading each get a deadline of their own.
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
    // A refusal is kept apart from a broken dialogue: after -ERR the server still follows the
    // protocol, while any other text means that the two sides no longer agree.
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
    // Taken once for the whole answer, so a server that trickles out lines cannot extend the wait
    // with each one.
    const Clock::time_point deadline = patience_.reply_deadline();
    for (;;) {
      const LineReader::Status s = reader_.read_line(line, deadline);
      if (s != LineReader::Status::ok) return lost(shown, reader_.error(s));
      if (line == ".") return Outcome::done;
      // The server doubles a leading dot so that no text line looks like the end mark. Dropping
      // one turns "..a" back into ".a"; an empty line is copied from position 0.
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

// The greeting and the login.
Outcome log_in(Session& s, const Pop3Account& account) {
  Outcome st;
  if ((st = s.step("", "greeting")) != Outcome::done) return st;
  if ((st = s.step("USER " + account.user, "USER " + account.user)) != Outcome::done) return st;
  // The label stands in for the command in the messages, since the command holds the password.
  return s.step("PASS " + account.password, "the password");
}

}  // namespace

Outcome pop3_fetch(const Pop3Account& account, const FetchOptions& options, Output& out,
                   PrintReport& report) {
  const char* who = options.print.who;
  Maildir maildir;
  std::string error;
  const Patience patience = Patience::of_seconds(account.timeout_seconds);
  std::unique_ptr<Transport> transport =
      connect_plain(account.host, account.port, patience, error);
  if (!transport) {
    std::fprintf(stderr, "%s: cannot connect to %s\n", who, options.label.c_str());
    return Outcome::no_connection;
  }
  Session s(*transport, patience, who);
  Outcome st;
  if ((st = log_in(s, account)) != Outcome::done) return st;
  std::string listing;
  if ((st = s.step("LIST", "LIST")) != Outcome::done || (st = s.lines(listing, "LIST")) != Outcome::done)
    return st;
  std::vector<std::string> numbers;
  for (std::size_t at = 0; at < listing.size();) {
    // The search cannot fail, because lines ends each entry with CR LF. For "1 120\r\n2 300\r\n"
    // the first end is 5, the entry is "1 120", its number "1", and the next entry starts at 7.
    const std::size_t end = listing.find("\r\n", at);
    const std::string entry = listing.substr(at, end - at);
    at = end + 2;
    const std::string number = entry.substr(0, entry.find(' '));
    // The number is later pasted into RETR and DELE, so only digits may pass. An entry that is
    // empty or starts with a space gives an empty number and ends the fetch.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
      std::fprintf(stderr, "%s: LIST: a line that is no message number: %s\n", who,
                   printable(entry).c_str());
      return Outcome::broken;
    }
    numbers.push_back(number);
  }
  // Opened before the first RETR, so an unusable folder stops the fetch while the mailbox is
  // untouched. With no messages it is not opened at all.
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
    // A failed store returns before DELE is sent, so the message is not marked for deletion.
    if (!options.maildir.empty() && !maildir.store(message, error)) {
      std::fprintf(stderr, "%s: message %s: %s\n", who, number.c_str(), error.c_str());
      return Outcome::local_error;
    }
    print_message(message, options.label + " #" + number, options.print, out, report);
    if (options.remove && (st = s.step("DELE " + number, "DELE " + number)) != Outcome::done)
      return st;
    // The flush puts the message text ahead of the counter. "\r" lets each counter overwrite the
    // last, and the newline comes only after the final message.
    if (progress) {
      out.flush();
      std::fprintf(stderr, "\r%s: %zu of %zu messages, %zu bytes", who, count, numbers.size(),
                   total_bytes);
      if (count == numbers.size()) std::fputs("\n", stderr);
    }
  }
  // A POP3 server removes the messages marked by DELE only after QUIT, so the early returns above
  // leave them in the mailbox.
  s.step("QUIT", "QUIT");
  return Outcome::done;
}

}  // namespace mail
