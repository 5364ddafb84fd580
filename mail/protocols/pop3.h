// pop3.h -- a POP3 mailbox fetched: each message streamed into a Maildir
// (durably, its UID recorded) when asked, printed as decode prints it, and
// deleted from the server only once it is stored or printed whole.
#pragma once

#include <cstdint>
#include <string>

#include "mail/core/outcome.h"
#include "mail/mime/printer.h"
#include "mail/net/secure_connection.h"

namespace mail {

struct Pop3Account {
  ServerSettings server;  // STLS as its security asks
  std::string user;
  std::string password;  // never shown; AUTH PLAIN when offered, else USER and PASS
};

struct FetchOptions {
  std::string maildir;  // stored here when not empty
  bool remove = false;  // DELE each message once it is stored and printed
  bool all = false;     // fetch the messages stored before too
  std::uint64_t max_size = 0;  // larger messages are left on the server; 0: no limit
  PrintOptions print;
  std::string label;  // names the server in the messages ("HOST:PORT")
};

Outcome pop3_fetch(const Pop3Account& account, const FetchOptions& options, Output& out,
                   PrintReport& report);

// The end of a message's lines as a POP3 server sends them: dot-unstuffed,
// CR LF made LF, every other byte kept. Fed the pieces of the lines as they
// come, it hands the message's bytes to the sink and says when the line "."
// ended the message.
class MessageLines {
 public:
  template <typename Sink>
  explicit MessageLines(Sink& sink) : sink_(&sink), put_(&call<Sink>) {}

  // `part` is a piece of a line; `ends` when it holds the line's LF (last).
  // Returns false when the sink refused a piece.
  bool feed(std::string_view part, bool ends);
  bool finished() const { return finished_; }

 private:
  template <typename Sink>
  static bool call(void* sink, std::string_view bytes) {
    return (*static_cast<Sink*>(sink))(bytes);
  }
  bool put(std::string_view bytes) { return put_(sink_, bytes); }

  void* sink_;
  bool (*put_)(void*, std::string_view);
  bool line_start_ = true;
  bool dotted_ = false;       // the line began with "." (taken away)
  bool held_cr_ = false;      // a CR at the end of the last piece, not yet written
  std::uint64_t line_bytes_ = 0;  // bytes of the line written so far
  bool finished_ = false;
};

}  // namespace mail
