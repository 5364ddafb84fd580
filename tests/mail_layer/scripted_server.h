// scripted_server.h -- a server's side of a conversation as a script, for
// the protocol clients' and the sessions' tests: "S: " lines are what the
// server says (each ended CR LF), "C: " lines what the client must send
// next, and "T:" where TLS goes under the conversation. The server speaks
// only when the client has sent what comes before, as a real one does.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/core/diagnostics.h"
#include "mail/net/secure_connection.h"
#include "mail/net/transport.h"

namespace scripted {

class Server {
 public:
  explicit Server(std::string_view script);

  // What the client sent, every byte.
  const std::string& sent() const { return sent_; }
  // The first place where the client went off the script, or empty.
  const std::string& mismatch() const { return mismatch_; }
  // Whether the whole script was played.
  bool finished() const { return at_ == steps_.size() && pending_.empty(); }
  bool upgraded() const { return upgraded_; }

  // The transports the connector hands out.
  std::unique_ptr<mail::Transport> transport();
  // The script's "T:" as the next step: TLS goes under the conversation.
  bool upgrade(std::string& error);

 private:
  friend class Stream;
  struct Step {
    char who;  // 'S', 'C' or 'T'
    std::string text;
  };
  void speak();  // releases the server's lines up to the client's next turn
  void take(std::string_view bytes);

  std::vector<Step> steps_;
  std::size_t at_ = 0;
  std::string pending_;  // said and not yet read
  std::string sent_;
  std::string partial_;  // a client line not yet ended
  std::string mismatch_;
  bool upgraded_ = false;
};

// Connections to the scripted server: a loopback peer, TLS by the script.
class Connector final : public mail::Connector {
 public:
  explicit Connector(Server& server) : server_(server) {}
  bool open(const mail::ServerSettings& settings, mail::SecureConnection& out,
            std::string& error) override;
  bool upgrade(mail::SecureConnection& connection, const mail::LineReader& reader,
               const mail::ServerSettings& settings, std::string& error) override;
  std::string refuse;    // when not empty, no connection is made, for this reason
  bool loopback = true;  // else a peer elsewhere, to which no password goes in the clear

 private:
  Server& server_;
};

// Every report, one "about: words" line each (notes marked "note: ").
class Told final : public mail::Diagnostics {
 public:
  void report(mail::Severity severity, std::string_view about, std::string_view words) override;
  void upload(std::uint64_t sent, std::uint64_t total) override {
    uploaded = sent;
    upload_total = total;
  }
  std::string text;
  int errors = 0;
  std::uint64_t uploaded = 0, upload_total = 0;
};

}  // namespace scripted
