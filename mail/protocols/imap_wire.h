// imap_wire.h -- the IMAP reader's input over a transport's line reader,
// with the waits the conversation allows.
#pragma once

#include <string>

#include "mail/protocols/imap_response.h"
#include "mail/net/line_reader.h"
#include "mail/net/transport.h"

namespace mail::imap {

// The replies to one command, all of them, come within the reply's time and
// the time allowed for the bytes they hold (allow_for_size): a server that
// sends reply after reply is cut off all the same.
class ReaderInput : public Input {
 public:
  ReaderInput(LineReader& reader, Patience patience) : reader_(reader), patience_(patience) {}
  Got line(std::string& out, std::size_t limit) override;
  Got bytes(std::uint64_t count, ByteSink& to) override;
  bool holds_unread() const override { return reader_.pending() > 0; }
  void begin_command() override { deadline_ = patience_.reply_deadline(); }
  std::string why() const override { return why_; }

 private:
  void allow(std::uint64_t bytes);

  LineReader& reader_;
  Patience patience_;
  Clock::time_point deadline_ = patience_.reply_deadline();
  std::string why_;
};

}  // namespace mail::imap
