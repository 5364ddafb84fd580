// imap_wire.h -- the IMAP reader's input over a transport's line reader,
// with the waits the conversation allows.
#pragma once

#include <string>

#include "mail/imap_response.h"
#include "mail/line_reader.h"
#include "mail/transport.h"

namespace mail::imap {

class ReaderInput : public Input {
 public:
  ReaderInput(LineReader& reader, Patience patience) : reader_(reader), patience_(patience) {}
  Got line(std::string& out, std::size_t limit) override;
  // A literal may take the reply's time and a second more for each 64 KiB,
  // so that a large message over a slow line is not cut off while a server
  // that trickles still is.
  Got bytes(std::uint64_t count, Sink& to) override;
  bool holds_unread() const override { return reader_.pending() > 0; }
  // Why the last read ended, in words.
  const std::string& why() const { return why_; }

 private:
  LineReader& reader_;
  Patience patience_;
  std::string why_;
};

}  // namespace mail::imap
