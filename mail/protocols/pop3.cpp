#include "mail/protocols/pop3.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "mail/mime/base64_lines.h"
#include "mail/net/credentials.h"
#include "mail/net/line_reader.h"
#include "mail/store/maildir.h"
#include "mail/core/platform.h"
#include "mail/net/transport.h"
#include "mail/net/wire.h"
#include "mail/core/output.h"

namespace mail {

bool MessageLines::feed(std::string_view part, bool ends) {
  if (finished_) return true;
  if (line_start_) {
    line_start_ = false;
    line_bytes_ = 0;
    held_cr_ = false;
    dotted_ = !part.empty() && part[0] == '.';
    if (dotted_) part.remove_prefix(1);
  }
  if (!ends) {
    if (held_cr_) {
      // The CR held back was not the line end's.
      if (!put("\r")) return false;
      ++line_bytes_;
      held_cr_ = false;
    }
    if (!part.empty() && part.back() == '\r') {
      part.remove_suffix(1);
      held_cr_ = true;
    }
    line_bytes_ += part.size();
    return put(part);
  }
  part.remove_suffix(1);  // the LF
  if (!part.empty() && part.back() == '\r') {
    part.remove_suffix(1);
    if (held_cr_ && !put("\r")) return false;
    if (held_cr_) ++line_bytes_;
  } else if (part.empty() && held_cr_) {
    // CR and LF came in two pieces.
  } else if (held_cr_) {
    if (!put("\r")) return false;
    ++line_bytes_;
  }
  held_cr_ = false;
  line_start_ = true;
  if (dotted_ && line_bytes_ == 0 && part.empty()) {
    finished_ = true;
    return true;
  }
  return put(part) && put("\n");
}

namespace {

// The longest reply line but a message's, and the most messages a mailbox
// may list: a server that claims more, or sends more, is not believed.
constexpr std::size_t reply_line_limit = 1 << 20;
constexpr std::uint64_t most_messages = 1'000'000;
// A message may come at most this much larger than the size the server
// listed (CR LF counted against LF, or an estimate), and must keep coming at
// this many bytes a second on average beyond the reply's own time.
constexpr std::uint64_t size_slack = 64 << 10;
constexpr std::uint64_t least_rate = 64 << 10;
// Messages larger than this are stored whole but shown by their header only.
constexpr std::size_t print_limit = 32 << 20;

// What the listings say of each message, in 16 bytes (a mailbox may hold a
// million); the UIDs follow each other in one string.
struct Entry {
  std::uint64_t size = 0;
  std::uint32_t uid_at = 0;
  std::uint8_t uid_size = 0;
  bool listed = false;
};

struct Listing {
  std::vector<Entry> entries;
  std::string uids;
  std::string uid(const Entry& e) const { return uids.substr(e.uid_at, e.uid_size); }
};

class Session {
 public:
  Session(Transport& t, Patience patience, const char* who)
      : transport_(t), reader_(t, reply_line_limit), patience_(patience), who_(who) {}

  // Sends a command (or nothing) and wants "+OK"; `shown` is what the
  // messages call the command (never the password itself).
  Outcome step(const std::string& command, const std::string& shown,
               std::string* reply = nullptr, bool quiet_refusal = false) {
    if (!command.empty() && transport_.write_all(command + "\r\n", patience_.reply_deadline()) !=
                                Transport::Result::ok)
      return lost(shown, transport_.error());
    std::string line;
    const LineReader::Status s = reader_.read_line(line, patience_.reply_deadline());
    if (s != LineReader::Status::ok) return lost(shown, s);
    if (reply) *reply = line;
    if (line.compare(0, 3, "+OK") == 0) return Outcome::done;
    if (line.compare(0, 4, "-ERR") == 0) {
      if (!quiet_refusal)
        error_printf("%s: %s: the server refused: %s\n", who_, shown.c_str(),
                     printable(line).c_str());
      return Outcome::refused;
    }
    error_printf("%s: %s: the server's answer is no POP3 reply: %s\n", who_,
                 shown.c_str(), printable(line).c_str());
    return Outcome::broken;
  }

  Outcome lost(const std::string& shown, const std::string& why) {
    error_printf("%s: %s: the conversation broke off: %s\n", who_, shown.c_str(),
                 why.c_str());
    return Outcome::broken;
  }
  Outcome lost(const std::string& shown, LineReader::Status s) {
    if (s == LineReader::Status::too_long) {
      error_printf("%s: %s: the server's reply holds a line longer than %zu bytes, "
                   "which no POP3 reply needs: the server is not believed\n",
                   who_, shown.c_str(), reply_line_limit);
      return Outcome::broken;
    }
    return lost(shown, reader_.error(s));
  }

  // The lines of a multi-line answer up to ".", dot-unstuffed, each handed
  // to `each` (false: a line it cannot take, reported by it), at most
  // `most` of them, all within one reply's time.
  template <typename F>
  Outcome listing(const std::string& shown, std::uint64_t most, F&& each) {
    const Clock::time_point deadline = patience_.reply_deadline();
    std::string line;
    for (std::uint64_t n = 0;; ++n) {
      const LineReader::Status s = reader_.read_line(line, deadline);
      if (s != LineReader::Status::ok) return lost(shown, s);
      if (line == ".") return Outcome::done;
      if (n == most) {
        error_printf("%s: %s: the server lists more than %llu messages (STAT's count)\n",
                     who_, shown.c_str(), static_cast<unsigned long long>(most));
        return Outcome::broken;
      }
      if (!each(std::string_view(line).substr(!line.empty() && line[0] == '.' ? 1 : 0)))
        return Outcome::broken;
    }
  }

  // The lines of a short multi-line answer (CAPA) up to ".", dot-unstuffed,
  // each with CR LF: at most 10,000 lines and 1 MB in all.
  Outcome lines(std::string& out, const std::string& shown) {
    const Clock::time_point deadline = patience_.reply_deadline();
    std::string line;
    for (int n = 0;; ++n) {
      const LineReader::Status s = reader_.read_line(line, deadline);
      if (s != LineReader::Status::ok) return lost(shown, s);
      if (line == ".") return Outcome::done;
      if (n == 10'000 || out.size() + line.size() + 2 > reply_line_limit) {
        error_printf("%s: %s: the server's answer is longer than 10,000 lines or %zu bytes\n",
                     who_, shown.c_str(), reply_line_limit);
        return Outcome::broken;
      }
      out.append(line, !line.empty() && line[0] == '.' ? 1 : 0);
      out += "\r\n";
    }
  }

  // A message's lines up to ".", each piece handed to `lines` as it comes:
  // never held whole, at most `most` bytes, whole by `deadline`.
  Outcome message(const std::string& shown, MessageLines& lines, std::uint64_t listed_size,
                  std::uint64_t most, Clock::time_point deadline, bool& sink_failed) {
    sink_failed = false;
    std::uint64_t got = 0;
    std::string_view part;
    bool ends = false;
    while (!lines.finished()) {
      const LineReader::Status s = reader_.read_part(part, ends, deadline);
      if (s != LineReader::Status::ok) return lost(shown, s);
      got += part.size();
      if (got > most) {
        error_printf(
                     "%s: %s: the server sends more than %llu bytes for a message it listed as "
                     "%llu bytes: the message is not stored\n",
                     who_, shown.c_str(), static_cast<unsigned long long>(most),
                     static_cast<unsigned long long>(listed_size));
        return Outcome::broken;
      }
      if (!lines.feed(part, ends)) {
        sink_failed = true;
        return Outcome::local_error;
      }
    }
    return Outcome::done;
  }

  const Patience& patience() const { return patience_; }
  const LineReader& reader() const { return reader_; }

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
  if (s.step("CAPA", "CAPA", nullptr, true) != Outcome::done || s.lines(text, "CAPA") != Outcome::done)
    return caps;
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
  error_printf("%s: %s: %s\n", who, c.peer.c_str(), why.c_str());
  return Outcome::no_connection;
}

// The connection, the greeting, and the upgrade to TLS (STLS) as the
// settings ask; the server's capabilities as they stand over the final
// stream. Ends the session before the login when credentials may not go.
Outcome secure(const ServerSettings& server, SecureConnection& connection,
               std::vector<std::string>& caps, Patience patience, const char* who) {
  std::string error;
  if (!open_connection(server, connection, error)) {
    error_printf("%s: %s port %d: %s\n", who, server.host.c_str(), server.port,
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

bool read_number(std::string_view text, std::uint64_t& n) {
  if (text.empty() || text.size() > 19) return false;
  n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// "N REST": the message number (1 to count) and the rest.
bool numbered(std::string_view line, std::uint64_t count, std::uint32_t& number,
              std::string_view& rest) {
  const std::size_t space = line.find(' ');
  std::uint64_t n = 0;
  if (space == std::string_view::npos || !read_number(line.substr(0, space), n) || n < 1 ||
      n > count)
    return false;
  number = static_cast<std::uint32_t>(n);
  rest = line.substr(space + 1);
  return true;
}

// A UID is 1 to 70 characters from "!" to "~".
bool good_uid(std::string_view uid) {
  if (uid.empty() || uid.size() > 70) return false;
  for (char c : uid)
    if (c < '!' || c > '~') return false;
  return true;
}

std::string size_text(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// Where one message's bytes go as they come: its Maildir file, and the copy
// that is printed (the header alone once the message is too large).
struct MessageSink {
  Delivery* delivery = nullptr;
  std::uint64_t bytes = 0;
  std::string shown;
  bool shown_whole = true;
  std::string error;

  bool operator()(std::string_view piece) {
    if (delivery && !delivery->write(piece, error)) return false;
    bytes += piece.size();
    if (shown_whole) {
      const std::string_view take = piece.substr(0, print_limit - shown.size());
      // Grown by doubling, but never past the limit.
      if (shown.size() + take.size() > shown.capacity())
        shown.reserve(
            std::min(print_limit, std::max(shown.capacity() * 2, shown.size() + take.size())));
      shown.append(take);
      if (take.size() < piece.size()) {
        shown_whole = false;
        const std::size_t end = shown.find("\n\n");
        if (end != std::string::npos) shown.resize(end + 1);
        shown.shrink_to_fit();
      }
    }
    return true;
  }
};

}  // namespace

Outcome pop3_fetch(const Pop3Account& account, const FetchOptions& options, Output& out,
                   PrintReport& report) {
  const char* who = options.print.who;
  std::string error;
  const Patience patience = account.server.patience();
  SecureConnection connection;
  std::vector<std::string> caps;
  Outcome st;
  if ((st = secure(account.server, connection, caps, patience, who)) != Outcome::done) return st;
  Session s(*connection.transport, patience, who);
  if ((st = log_in(s, account, caps)) != Outcome::done) return st;

  // How many messages there are bounds what the listings may hold.
  std::string reply;
  if ((st = s.step("STAT", "STAT", &reply)) != Outcome::done) return st;
  std::uint64_t count = most_messages;
  bool counted = false;
  {
    const std::string_view r(reply);
    const std::size_t end = r.find(' ', 4);
    // A server that gives no count is held to the most there may be.
    counted = r.size() > 4 &&
              read_number(r.substr(4, end == std::string_view::npos ? end : end - 4), count);
    if (!counted) count = most_messages;
    if (count > most_messages) {
      error_printf("%s: STAT: the server counts %llu messages, more than the %llu "
                   "tegamix fetch takes from one mailbox\n", who,
                   static_cast<unsigned long long>(count),
                   static_cast<unsigned long long>(most_messages));
      return Outcome::broken;
    }
  }
  Listing list;
  if (counted) list.entries.resize(static_cast<std::size_t>(count));

  // The UIDs, when the server keeps them: what was stored before is known.
  bool uidl = true;
  st = s.step("UIDL", "UIDL", nullptr, true);
  if (st == Outcome::refused) {
    uidl = false;
    if (!options.maildir.empty())
      error_printf(
                   "%s: the server keeps no UIDs (it refused UIDL): messages fetched before "
                   "are fetched again%s\n",
                   who, options.remove ? " if a run stops before deleting them" : "");
  } else if (st != Outcome::done) {
    return st;
  } else if ((st = s.listing("UIDL", count, [&](std::string_view line) {
               std::uint32_t n = 0;
               std::string_view uid;
               if (!numbered(line, count, n, uid) || !good_uid(uid)) {
                 error_printf("%s: UIDL: a line that is no message number and UID: %s\n",
                              who, printable(line).c_str());
                 return false;
               }
               if (n > list.entries.size()) list.entries.resize(n);
               Entry& e = list.entries[n - 1];
               if (e.uid_size == 0) {
                 e.uid_at = static_cast<std::uint32_t>(list.uids.size());
                 e.uid_size = static_cast<std::uint8_t>(uid.size());
                 list.uids.append(uid);
               }
               return true;
             })) != Outcome::done) {
    return st;
  }
  if (uidl) {
    // Two messages under one UID would make one of them pass for stored.
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < list.entries.size(); ++i)
      if (list.entries[i].uid_size) order.push_back(static_cast<std::uint32_t>(i));
    auto uid_of = [&](std::uint32_t i) {
      const Entry& e = list.entries[i];
      return std::string_view(list.uids).substr(e.uid_at, e.uid_size);
    };
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t x, std::uint32_t y) { return uid_of(x) < uid_of(y); });
    for (std::size_t k = 1; k < order.size(); ++k) {
      if (uid_of(order[k - 1]) != uid_of(order[k])) continue;
      error_printf(
                   "%s: UIDL: messages %u and %u have the same UID %s: the UIDs are not used, "
                   "and messages fetched before are fetched again\n",
                   who, order[k - 1] + 1, order[k] + 1, std::string(uid_of(order[k])).c_str());
      uidl = false;
      break;
    }
  }
  if ((st = s.step("LIST", "LIST")) != Outcome::done) return st;
  if ((st = s.listing("LIST", count, [&](std::string_view line) {
         std::uint32_t n = 0;
         std::string_view rest;
         std::uint64_t size = 0;
         if (!numbered(line, count, n, rest) || !read_number(rest.substr(0, rest.find(' ')), size)) {
           error_printf("%s: LIST: a line that is no message number and size: %s\n", who,
                        printable(line).c_str());
           return false;
         }
         if (n > list.entries.size()) list.entries.resize(n);
         list.entries[n - 1].size = size;
         list.entries[n - 1].listed = true;
         return true;
       })) != Outcome::done)
    return st;

  Maildir maildir;
  UidRecord record;
  const bool storing = !options.maildir.empty();
  const bool recording = storing && uidl;
  if (storing) {
    if (!maildir.open(options.maildir, error) ||
        (recording &&
         !record.open(maildir,
                      "pop3 " + account.user + "@" + account.server.host + ":" +
                          std::to_string(account.server.port),
                      error))) {
      error_printf("%s: %s\n", who, error.c_str());
      return Outcome::local_error;
    }
  }

  const bool progress = platform::stderr_is_terminal();
  std::uint64_t total_bytes = 0;
  std::size_t done = 0, deleted = 0;
  std::size_t wanted = 0;
  for (const Entry& e : list.entries) wanted += e.listed ? 1 : 0;
  Outcome result = Outcome::done;
  bool shown_progress = false;
  auto dele = [&](const std::string& number) {
    const Outcome d = s.step("DELE " + number, "DELE " + number);
    if (d == Outcome::done) ++deleted;
    return d;
  };
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const Entry& e = list.entries[i];
    if (!e.listed) continue;  // deleted in another session meanwhile
    const std::string number = std::to_string(i + 1);
    const std::string uid = list.uid(e);
    ++done;
    if (recording && !options.all && record.has(uid)) {
      // Stored by an earlier run that ended before deleting it.
      if (options.remove && (st = dele(number)) != Outcome::done) return st;
      continue;
    }
    if (options.max_size && e.size > options.max_size) {
      error_printf("%s: message %s is %s, more than --max-size: left on the server\n",
                   who, number.c_str(), size_text(e.size).c_str());
      continue;
    }
    Delivery delivery;
    MessageSink sink;
    // One block for the copy that is printed: grown step by step, the freed
    // steps would stay with the process.
    sink.shown.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(print_limit, e.size + e.size / 8 + 4096)));
    if (storing) {
      if (!maildir.begin(delivery, error)) {
        error_printf("%s: message %s: %s\n", who, number.c_str(), error.c_str());
        return Outcome::local_error;
      }
      sink.delivery = &delivery;
    }
    MessageLines lines(sink);
    std::uint64_t most = e.size * 2 + size_slack;
    if (options.max_size) most = std::min(most, options.max_size);
    const Clock::time_point deadline =
        patience.reply_deadline() + std::chrono::seconds(most / least_rate);
    bool sink_failed = false;
    if ((st = s.step("RETR " + number, "RETR " + number)) != Outcome::done) return st;
    if ((st = s.message("RETR " + number, lines, e.size, most, deadline, sink_failed)) !=
        Outcome::done) {
      delivery.abort();
      if (sink_failed)
        error_printf("%s: message %s: %s\n", who, number.c_str(), sink.error.c_str());
      return st;
    }
    if (storing) {
      // A message UIDL left out is stored without a record.
      const bool committed = recording && !uid.empty() ? record.commit(delivery, uid, error)
                                                       : delivery.commit(error);
      if (!committed) {
        error_printf("%s: message %s: %s\n", who, number.c_str(), error.c_str());
        return Outcome::local_error;
      }
    }
    total_bytes += sink.bytes;
    print_message(sink.shown, options.label + " #" + number, options.print, out, report);
    out.flush();
    if (!sink.shown_whole) {
      error_printf("%s: message %s is larger than %zu MB: shown by its header only%s\n",
                   who, number.c_str(), print_limit >> 20,
                   storing ? "; stored whole" : "; left on the server (--maildir stores it)");
    }
    if (!out.ok()) {
      // What was not printed whole stays on the server (stored ones are
      // deleted by the next run).
      result = Outcome::local_error;
      break;
    }
    if (options.remove && (storing || sink.shown_whole) && (st = dele(number)) != Outcome::done)
      return st;
    if (progress) {
      error_printf("\r%s: %zu of %zu messages, %llu bytes", who, done, wanted,
                   static_cast<unsigned long long>(total_bytes));
      shown_progress = true;
    }
  }
  if (shown_progress) std::fputs("\n", stderr);
  if (recording) {
    std::set<std::string> present;
    for (const Entry& e : list.entries)
      if (e.listed && e.uid_size) present.insert(list.uid(e));
    record.keep_only(present);
    if (!record.save(error)) {
      error_printf("%s: %s\n", who, error.c_str());
      result = Outcome::local_error;
    }
  }
  // The server deletes what was marked only when QUIT succeeds.
  st = s.step("QUIT", "QUIT", &reply, true);
  if (st == Outcome::refused && deleted > 0) {
    error_printf("%s: QUIT: the server did not delete the %zu messages marked: %s\n", who,
                 deleted, printable(reply).c_str());
    return result == Outcome::done ? Outcome::not_deleted : result;
  }
  if (st == Outcome::refused)
    error_printf("%s: QUIT: the server refused: %s\n", who, printable(reply).c_str());
  if (st == Outcome::broken && deleted > 0 && result == Outcome::done) return Outcome::not_deleted;
  return result;
}

}  // namespace mail
