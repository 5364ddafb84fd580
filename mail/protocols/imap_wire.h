// imap_wire.h -- the IMAP reader's input over a transport's line reader,
// with the waits the conversation allows.
#pragma once

#include <string>

#include "mail/protocols/imap_response.h"
#include "mail/net/line_reader.h"
#include "mail/net/transport.h"

namespace mail::imap {

// The replies to one command, all of them, come within the reply's time and
// the time allowed for the bytes of the literals they carry (a message's
// body; allow_for_size): a large message over a slow line is not cut off,
// while a server that trickles bytes, or sends reply after reply, still is.
// Lines earn no time, and a literal earns at most what the largest message
// taken may need. A phase of the session (the login, say) may end sooner
// than its replies.
class ReaderInput : public Input {
 public:
  // The time a literal of this many bytes or more earns, unless told else:
  // that of the largest message taken by default.
  static constexpr std::uint64_t default_largest = 256ull << 20;

  ReaderInput(LineReader& reader, Patience patience) : reader_(reader), patience_(patience) {}
  Got line(std::string& out, std::size_t limit) override;
  Got bytes(std::uint64_t count, ByteSink& to) override;
  bool holds_unread() const override { return reader_.pending() > 0; }
  void begin_command() override;
  std::string why() const override { return why_; }

  // The most bytes one literal earns time for.
  void allow_up_to(std::uint64_t largest) { largest_ = largest; }
  // Every reply from now on ends by `end` at the latest (the end of a
  // phase of the session); Clock::time_point::max() lifts it.
  void end_phase_by(Clock::time_point end);

 private:
  void allow(std::uint64_t bytes);

  LineReader& reader_;
  Patience patience_;
  std::uint64_t largest_ = default_largest;
  Clock::time_point phase_end_ = Clock::time_point::max();
  Clock::time_point deadline_ = patience_.reply_deadline();
  std::string why_;
};

}  // namespace mail::imap
