// scripted_server.cpp -- a scripted server played against a client.
#include "mail_layer/scripted_server.h"

#include <algorithm>

namespace scripted {

// Plays the server's side of a script in memory, with no socket or thread. What the client writes
// goes through Stream to Server::take, which matches whole lines against the steps and lets speak
// queue the replies that read_some hands out. Streams hold only a reference to the Server, which
// must outlive them and keeps the position when the transport is replaced.
class Stream final : public mail::Transport {
 public:
  explicit Stream(Server& server) : server_(server) {}
  Result read_some(char* into, std::size_t size, std::size_t& got,
                   mail::Clock::time_point) override {
    // Nothing can arrive later without a write, so a client that reads out of turn sees a closed
    // connection instead of waiting forever.
    if (server_.pending_.empty()) return Result::closed;
    got = std::min(size, server_.pending_.size());
    server_.pending_.copy(into, got);
    server_.pending_.erase(0, got);
    return Result::ok;
  }
  Result write_all(std::string_view bytes, mail::Clock::time_point) override {
    server_.take(bytes);
    return Result::ok;
  }
  std::string error() const override { return "the script ended"; }

 private:
  Server& server_;
};

Server::Server(std::string_view script) {
  while (!script.empty()) {
    const std::size_t lf = script.find('\n');
    std::string_view line = script.substr(0, lf);
    script.remove_prefix(lf == std::string_view::npos ? script.size() : lf + 1);
    if (line.size() < 2 || line[1] != ':') continue;
    // One space after the colon is dropped: "C: QUIT" gives "QUIT", and both "C:" and "C: " give
    // an empty line.
    steps_.push_back(
        {line[0], std::string(line.substr(line.size() > 2 && line[2] == ' ' ? 3 : 2))});
  }
  // Leading server lines, such as a greeting, are ready before the client writes.
  speak();
}

std::unique_ptr<mail::Transport> Server::transport() { return std::make_unique<Stream>(*this); }

void Server::speak() {
  while (at_ < steps_.size() && steps_[at_].who == 'S') pending_ += steps_[at_++].text + "\r\n";
}

void Server::take(std::string_view bytes) {
  sent_.append(bytes);
  partial_.append(bytes);
  // A write may carry part of a line or several lines; a tail without CR LF waits in partial_.
  for (std::size_t lf; (lf = partial_.find("\r\n")) != std::string::npos;) {
    const std::string line = partial_.substr(0, lf);
    partial_.erase(0, lf + 2);
    // After the first mismatch lines are still consumed but no longer matched, so the script stays
    // where it went wrong.
    if (!mismatch_.empty()) continue;
    if (at_ == steps_.size() || steps_[at_].who != 'C' || steps_[at_].text != line) {
      mismatch_ = "the client sent \"" + line + "\" where the script has " +
                  (at_ == steps_.size() ? std::string("its end")
                                        : steps_[at_].who + std::string(": ") + steps_[at_].text);
      continue;
    }
    ++at_;
    speak();
  }
}

bool Server::upgrade(std::string& error) {
  if (at_ == steps_.size() || steps_[at_].who != 'T') {
    error = "no TLS in the script here";
    if (mismatch_.empty()) mismatch_ = "TLS where the script has none";
    return false;
  }
  ++at_;
  upgraded_ = true;
  speak();
  return true;
}

bool Connector::open(const mail::ServerSettings& settings, mail::SecureConnection& out,
                     std::string& error) {
  if (!refuse.empty()) {
    error = refuse;
    return false;
  }
  out.transport = server_.transport();
  out.loopback = loopback;
  out.peer = "127.0.0.1:" + std::to_string(settings.port);
  out.encrypted = settings.security == mail::Security::tls;
  return true;
}

bool Connector::upgrade(mail::SecureConnection& connection, const mail::LineReader& reader,
                        const mail::ServerSettings&, std::string& error) {
  // Checked before the script moves on: bytes already buffered came in the clear and must not be
  // read as if they came through TLS.
  if (reader.pending() > 0) {
    error = "the server sent more than its go-ahead to TLS";
    return false;
  }
  if (!server_.upgrade(error)) return false;
  connection.transport = server_.transport();
  connection.encrypted = true;
  return true;
}

void Told::report(mail::Severity severity, std::string_view about, std::string_view words) {
  if (severity == mail::Severity::error) ++errors;
  if (severity == mail::Severity::note) text += "note: ";
  text.append(about).append(about.empty() ? "" : ": ").append(words).append("\n");
}

}  // namespace scripted
