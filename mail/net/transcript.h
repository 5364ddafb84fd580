// transcript.h -- a conversation written out for -v, one line at a time:
// "C: " for what the tool sent, "S: " for what the server said, "* " for
// the connection and the TLS session. Secrets never appear: a password,
// a token or an AUTH exchange is "<hidden>"; a message's text is only its
// size ("<4,213 bytes>"). Works for SMTP, POP3 and IMAP alike, by their
// commands.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "mail/net/trace.h"

namespace mail {

class Transcript : public TraceObserver {
 public:
  // `line` gets each line of the transcript without its line end.
  explicit Transcript(std::function<void(const std::string&)> line) : line_(std::move(line)) {}
  ~Transcript() override;

  void sent(std::string_view bytes) override;
  void received(std::string_view bytes) override;
  void connected(const std::string& peer) override;
  void secured(const TlsFacts& facts) override;

 private:
  struct Side {
    explicit Side(const char* p) : prefix(p) {}
    const char* prefix;
    std::string partial;      // a line not yet ended
    std::size_t literal = 0;  // bytes of an IMAP literal still to come
    std::size_t counted = 0;  // the size of the text summarised so far
    bool in_text = false;     // inside a message's text, up to its "." line
  };
  void take(Side& side, std::string_view bytes);
  void client_line(const std::string& line);
  void server_line(const std::string& line);
  void flush_text(Side& side);
  void write(const Side& side, const std::string& text);

  std::function<void(const std::string&)> line_;
  Side client_{"C: "};
  Side server_{"S: "};
  bool auth_ = false;            // inside an AUTH exchange: every client line hidden
  bool data_asked_ = false;      // DATA sent, its 354 not yet seen
  bool retrieve_asked_ = false;  // RETR or TOP sent, its +OK not yet seen
};

// 4213 as "4,213".
std::string grouped(std::size_t n);

}  // namespace mail
