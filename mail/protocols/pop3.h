// pop3.h -- the client's side of a POP3 conversation: greeting, CAPA, STLS,
// the login, STAT, UIDL and LIST read into a listing, each message's lines
// handed on as they come (RETR), DELE and QUIT. It stores and prints
// nothing: what a message becomes is its sink's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail/core/byte_sink.h"
#include "mail/core/diagnostics.h"
#include "mail/core/outcome.h"
#include "mail/net/line_reader.h"
#include "mail/net/transport.h"

namespace mail::pop3 {

// The longest reply line but a message's, and the most messages a mailbox
// may list: a server that claims more, or sends more, is not believed.
constexpr std::size_t reply_line_limit = 1 << 20;
constexpr std::uint64_t most_messages = 1'000'000;

// What the listings say of each message, in 16 bytes (a mailbox may hold a
// million); the UIDs follow each other in one string.
struct Entry {
  std::uint64_t size = 0;
  std::uint32_t uid_at = 0;
  std::uint8_t uid_size = 0;
  bool listed = false;
};

struct Listing {
  std::vector<Entry> entries;  // by message number, from 1
  std::string uids;
  std::string_view uid(const Entry& e) const {
    return std::string_view(uids).substr(e.uid_at, e.uid_size);
  }
  // Two message numbers (from 1) that share a UID, when some do: then the
  // UIDs tell no message apart.
  bool shared_uid(std::uint32_t& first, std::uint32_t& second) const;
};

// What CAPA lists, upper case.
struct Capabilities {
  std::vector<std::string> lines;
  bool has(const std::string& word) const;  // the word alone or with arguments
  bool sasl_plain() const;                  // SASL ... PLAIN ...
};

class Client {
 public:
  // Failures are told to `diagnostics`, about the step that failed ("RETR
  // 3"); replies are waited for as `patience` allows.
  Client(Transport& transport, Patience patience, Diagnostics& diagnostics);

  Outcome greeting() { return step("", "greeting"); }
  // CAPA; none when the server does not know it.
  Capabilities capabilities();
  // STLS: on +OK the caller puts TLS under the conversation (nothing may be
  // left unread, see reader()) and makes a new client over it.
  Outcome stls() { return step("STLS", "STLS"); }
  // AUTH PLAIN when the server offers it, else USER and PASS. The secret
  // never shows in a message.
  Outcome log_in(const std::string& user, const std::string& password, const Capabilities& caps);
  // STAT: the message count, or `counted` false when the reply gives none.
  Outcome stat(std::uint64_t& count, bool& counted);
  // UIDL into `list`, at most `count` lines; `refused` when the server
  // keeps no UIDs (said nowhere: the caller knows what it means).
  Outcome uidl(std::uint64_t count, Listing& list);
  Outcome list(std::uint64_t count, Listing& list);
  // RETR: the message's bytes (dot-unstuffed, LF line ends) into `to`, at
  // most `most` of them, whole by `deadline`. `local_error` when `to`
  // refused a piece (the caller says why).
  Outcome retrieve(std::uint32_t number, std::uint64_t listed_size, std::uint64_t most,
                   Clock::time_point deadline, ByteSink& to);
  Outcome remove(std::uint32_t number);
  // QUIT; its reply in `reply`. A refusal is for the caller to tell.
  Outcome quit(std::string& reply) { return step("QUIT", "QUIT", &reply, true); }

  const LineReader& reader() const { return reader_; }

 private:
  Outcome step(const std::string& command, const std::string& shown, std::string* reply = nullptr,
               bool quiet_refusal = false);
  Outcome lost(const std::string& shown, const std::string& why);
  Outcome lost(const std::string& shown, Io s);
  template <typename Each>
  Outcome listing(const std::string& shown, std::uint64_t most, Each&& each);
  Outcome lines(std::string& out, const std::string& shown);

  Transport& transport_;
  LineReader reader_;
  Patience patience_;
  Diagnostics& diagnostics_;
};

// The end of a message's lines as a POP3 server sends them: dot-unstuffed,
// CR LF made LF, every other byte kept. Fed the pieces of the lines as they
// come, it hands the message's bytes to the sink and says when the line "."
// ended the message.
class MessageLines {
 public:
  explicit MessageLines(ByteSink& sink) : sink_(sink) {}

  // `part` is a piece of a line; `ends` when it holds the line's LF (last).
  // Returns false when the sink refused a piece.
  bool feed(std::string_view part, bool ends);
  bool finished() const { return finished_; }

 private:
  bool put(std::string_view bytes) { return sink_.write(bytes); }

  ByteSink& sink_;
  bool line_start_ = true;
  bool dotted_ = false;           // the line began with "." (taken away)
  bool held_cr_ = false;          // a CR at the end of the last piece, not yet written
  std::uint64_t line_bytes_ = 0;  // bytes of the line written so far
  bool finished_ = false;
};

}  // namespace mail::pop3
