// pop3.cpp -- the POP3 conversation, step by step.
#include "mail/protocols/pop3.h"

#include <algorithm>
#include <cctype>

#include "mail/mime/base64_lines.h"
#include "mail/net/credentials.h"
#include "mail/text/printable.h"

namespace mail::pop3 {

// Works on pieces because a message line may arrive split anywhere, even between CR and LF. The CR
// before the LF is dropped and LF alone is written. A CR at the end of a piece waits until the
// next piece shows whether it belonged to the line end. Once finished, further pieces are ignored.
bool MessageLines::feed(std::string_view part, bool ends) {
  if (finished_) return true;
  if (line_start_) {
    line_start_ = false;
    line_bytes_ = 0;
    held_cr_ = false;
    // Only a line's first byte can be a stuffed dot, so this is settled once per line. "..x"
    // becomes ".x".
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
    // This CR may be half of a CR LF. Writing it now would leave a stray CR in the message: "ab\r"
    // then "\n" must give "ab\n".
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
    // The line end brought its own CR, so the one held back is data: "x\r" then "\r\n" gives
    // "x\r\n".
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
  // Only a lone dot ends the message. For "..\r\n" the part is still "." here, so it is written as
  // a line; a dot whose text went out in earlier pieces has line_bytes_ above 0.
  if (dotted_ && line_bytes_ == 0 && part.empty()) {
    finished_ = true;
    return true;
  }
  return put(part) && put("\n");
}

namespace {

std::string upper(std::string s) {
  // The cast is needed because toupper is undefined for negative values, which a plain char above
  // 127 may be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool read_number(std::string_view text, std::uint64_t& n) {
  // Nineteen digits stay below 2^64, so the sum cannot overflow. Longer text is refused, even when
  // it is only leading zeros.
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
  // With a count of 3, "2 abc" gives 2 and "abc", while "0 abc", "4 abc" and "2" fail. The
  // narrowing below relies on count fitting 32 bits.
  if (space == std::string_view::npos || !read_number(line.substr(0, space), n) || n < 1 ||
      n > count)
    return false;
  number = static_cast<std::uint32_t>(n);
  rest = line.substr(space + 1);
  return true;
}

// A UID is 1 to 70 characters from "!" to "~".
bool good_uid(std::string_view uid) {
  // The bound of 70 also lets the length fit the 8 bits of Entry::uid_size.
  if (uid.empty() || uid.size() > 70) return false;
  for (char c : uid)
    if (c < '!' || c > '~') return false;
  return true;
}

// The number must be at least 1, which numbered() ensures. Numbers skipped on the way get default
// entries, with no UID and not listed. The reference holds only until the next resize.
Entry& entry(Listing& list, std::uint32_t number) {
  if (number > list.entries.size()) list.entries.resize(number);
  return list.entries[number - 1];
}

}  // namespace

// Sorts indices rather than entries, so that equal UIDs become neighbours while the listing keeps
// its order. Entries without a UID are left out, or they would all count as equal. For UIDs b, a,
// b the pair is messages 1 and 3, in either order.
bool Listing::shared_uid(std::uint32_t& first, std::uint32_t& second) const {
  std::vector<std::uint32_t> order;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].uid_size) order.push_back(static_cast<std::uint32_t>(i));
  auto uid_of = [&](std::uint32_t i) { return uid(entries[i]); };
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t x, std::uint32_t y) { return uid_of(x) < uid_of(y); });
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (uid_of(order[k - 1]) != uid_of(order[k])) continue;
    first = order[k - 1] + 1;
    second = order[k] + 1;
    return true;
  }
  return false;
}

// The space after the word keeps a longer word from matching. The stored lines are upper case, so
// the word must be too.
bool Capabilities::has(const std::string& word) const {
  for (const std::string& c : lines)
    if (c == word || c.compare(0, word.size() + 1, word + " ") == 0) return true;
  return false;
}

bool Capabilities::sasl_plain() const {
  for (const std::string& c : lines) {
    if (c.compare(0, 5, "SASL ") != 0) continue;
    // Spaces at both ends let PLAIN match as a whole word even when it comes last: "SASL LOGIN
    // PLAIN" matches, "SASL XPLAIN" does not.
    if ((" " + c + " ").find(" PLAIN ") != std::string::npos) return true;
  }
  return false;
}

Client::Client(Transport& transport, Patience patience, Diagnostics& diagnostics)
    : transport_(transport),
      reader_(transport, reply_line_limit),
      patience_(patience),
      diagnostics_(diagnostics) {}

// Sends a command (or nothing) and wants "+OK"; `shown` is what the
// messages call the command (never the password itself).
Outcome Client::step(const std::string& command, const std::string& shown, std::string* reply,
                     bool quiet_refusal) {
  // The greeting passes an empty command: nothing is written, only the reply is read.
  if (!command.empty() &&
      transport_.write_all(command + "\r\n", patience_.reply_deadline()) != Io::ok)
    return lost(shown, transport_.error());
  std::string line;
  const Io s = reader_.read_line(line, patience_.reply_deadline());
  if (s != Io::ok) return lost(shown, s);
  // Copied before the reply is judged, so a caller such as quit() gets the text of a refusal too.
  if (reply) *reply = line;
  if (line.compare(0, 3, "+OK") == 0) return Outcome::done;
  if (line.compare(0, 4, "-ERR") == 0) {
    if (!quiet_refusal) diagnostics_.error(shown, "the server refused: " + printable(line));
    return Outcome::refused;
  }
  diagnostics_.error(shown, "the server's answer is no POP3 reply: " + printable(line));
  return Outcome::broken;
}

Outcome Client::lost(const std::string& shown, const std::string& why) {
  diagnostics_.error(shown, "the conversation broke off: " + why);
  return Outcome::broken;
}

Outcome Client::lost(const std::string& shown, Io s) {
  if (s == Io::too_long) {
    diagnostics_.error(shown, "the server's reply holds a line longer than " +
                                  std::to_string(reply_line_limit) +
                                  " bytes, which no POP3 reply needs: the server is not believed");
    return Outcome::broken;
  }
  return lost(shown, reader_.error(s));
}

// The lines of a multi-line answer up to ".", dot-unstuffed, each handed
// to `each` (false: a line it cannot take, reported by it), at most
// `most` of them, all within one reply's time.
template <typename Each>
Outcome Client::listing(const std::string& shown, std::uint64_t most, Each&& each) {
  // Taken once, outside the loop, so that further lines do not extend the wait.
  const Clock::time_point deadline = patience_.reply_deadline();
  std::string line;
  for (std::uint64_t n = 0;; ++n) {
    const Io s = reader_.read_line(line, deadline);
    if (s != Io::ok) return lost(shown, s);
    if (line == ".") return Outcome::done;
    // Tested after the final ".", so exactly `most` lines pass: with 2, the third line breaks it
    // off.
    if (n == most) {
      diagnostics_.error(
          shown, "the server lists more than " + std::to_string(most) + " messages (STAT's count)");
      return Outcome::broken;
    }
    if (!each(std::string_view(line).substr(!line.empty() && line[0] == '.' ? 1 : 0)))
      return Outcome::broken;
  }
}

// The lines of a short multi-line answer (CAPA) up to ".", dot-unstuffed,
// each with CR LF: at most 10,000 lines and 1 MB in all.
Outcome Client::lines(std::string& out, const std::string& shown) {
  const Clock::time_point deadline = patience_.reply_deadline();
  std::string line;
  for (int n = 0;; ++n) {
    const Io s = reader_.read_line(line, deadline);
    if (s != Io::ok) return lost(shown, s);
    if (line == ".") return Outcome::done;
    // The 2 counts the CR LF added below.
    if (n == 10'000 || out.size() + line.size() + 2 > reply_line_limit) {
      diagnostics_.error(shown, "the server's answer is longer than 10,000 lines or " +
                                    std::to_string(reply_line_limit) + " bytes");
      return Outcome::broken;
    }
    // The number is a start position in the string, 1 to skip a stuffed dot.
    out.append(line, !line.empty() && line[0] == '.' ? 1 : 0);
    out += "\r\n";
  }
}

Capabilities Client::capabilities() {
  std::string text;
  Capabilities caps;
  // A failure halfway gives no capabilities at all, so log_in() then falls back to USER and PASS.
  if (step("CAPA", "CAPA", nullptr, true) != Outcome::done || lines(text, "CAPA") != Outcome::done)
    return caps;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    caps.lines.push_back(upper(text.substr(at, end - at)));
    at = end + 2;
  }
  return caps;
}

Outcome Client::log_in(const std::string& user, const std::string& password,
                       const Capabilities& caps) {
  if (caps.sasl_plain()) {
    // An empty authorization identity, the user and the password, parted by NUL bytes. Both this
    // and the encoded command hold the password, hence the two calls to forget(). A refusal is
    // returned as it is, without trying USER and PASS.
    std::string blob = std::string(1, '\0') + user + std::string(1, '\0') + password;
    std::string command = "AUTH PLAIN " + base64(blob);
    forget(blob);
    const Outcome st = step(command, "AUTH PLAIN for " + user);
    forget(command);
    return st;
  }
  if (const Outcome st = step("USER " + user, "USER " + user); st != Outcome::done) return st;
  return step("PASS " + password, "the password");
}

Outcome Client::stat(std::uint64_t& count, bool& counted) {
  std::string reply;
  if (const Outcome st = step("STAT", "STAT", &reply); st != Outcome::done) return st;
  const std::string_view r(reply);
  const std::size_t end = r.find(' ', 4);
  // The count starts at index 4, after "+OK ": in "+OK 2 320" the space at 5 ends it, giving 2.
  // The size test keeps substr from throwing on a bare "+OK". An unreadable count still returns
  // `done`.
  counted = r.size() > 4 &&
            read_number(r.substr(4, end == std::string_view::npos ? end : end - 4), count);
  return Outcome::done;
}

Outcome Client::uidl(std::uint64_t count, Listing& list) {
  if (const Outcome st = step("UIDL", "UIDL", nullptr, true); st != Outcome::done) return st;
  return listing("UIDL", count, [&](std::string_view line) {
    std::uint32_t n = 0;
    std::string_view uid;
    if (!numbered(line, count, n, uid) || !good_uid(uid)) {
      diagnostics_.error("UIDL", "a line that is no message number and UID: " + printable(line));
      return false;
    }
    Entry& e = entry(list, n);
    // The first UID given for a number stands; a repeated line is ignored. An offset is stored
    // because appending may move the string's bytes.
    if (e.uid_size == 0) {
      e.uid_at = static_cast<std::uint32_t>(list.uids.size());
      e.uid_size = static_cast<std::uint8_t>(uid.size());
      list.uids.append(uid);
    }
    return true;
  });
}

Outcome Client::list(std::uint64_t count, Listing& list) {
  if (const Outcome st = step("LIST", "LIST"); st != Outcome::done) return st;
  return listing("LIST", count, [&](std::string_view line) {
    std::uint32_t n = 0;
    std::string_view rest;
    std::uint64_t size = 0;
    // Anything after the size is ignored. Here a repeated number overwrites the earlier size.
    if (!numbered(line, count, n, rest) || !read_number(rest.substr(0, rest.find(' ')), size)) {
      diagnostics_.error("LIST", "a line that is no message number and size: " + printable(line));
      return false;
    }
    Entry& e = entry(list, n);
    e.size = size;
    // Tells a message listed with size 0 from one that LIST never named.
    e.listed = true;
    return true;
  });
}

Outcome Client::retrieve(std::uint32_t number, std::uint64_t listed_size, std::uint64_t most,
                         Clock::time_point deadline, ByteSink& to) {
  const std::string shown = "RETR " + std::to_string(number);
  if (const Outcome st = step(shown, shown); st != Outcome::done) return st;
  MessageLines lines(to);
  std::uint64_t got = 0;
  std::string_view part;
  bool ends = false;
  while (!lines.finished()) {
    const Io s = reader_.read_part(part, ends, deadline);
    if (s != Io::ok) return lost(shown, s);
    // Counts bytes as received, including CRs, stuffed dots and the closing line, so `most` needs
    // room beyond the stored size. The check comes before feed(), so the piece that goes over is
    // not written, though earlier pieces already reached the sink.
    got += part.size();
    if (got > most) {
      diagnostics_.error(shown, "the server sends more than " + std::to_string(most) +
                                    " bytes for a message it listed as " +
                                    std::to_string(listed_size) +
                                    " bytes: the message is not stored");
      return Outcome::broken;
    }
    // The rest of the message stays unread here, so the next reply line would not be the answer to
    // a new command.
    if (!lines.feed(part, ends)) return Outcome::local_error;
  }
  return Outcome::done;
}

// A POP3 server only marks the message here; the removal takes effect when the session ends with
// QUIT.
Outcome Client::remove(std::uint32_t number) {
  const std::string command = "DELE " + std::to_string(number);
  return step(command, command);
}

}  // namespace mail::pop3
