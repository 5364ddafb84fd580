// A message as a POP3 server sends it, turned into what a Maildir holds:
// dot-unstuffed, CR LF made LF, every other byte kept (zero bytes, lone CRs,
// lines of any length), with the pieces split at every place.
#include "mail/protocols/pop3.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "mail/net/line_reader.h"

namespace {

using mail::Clock;
using mail::LineReader;
using mail::Transport;

using namespace std::string_literals;

// Runs a POP3 reply held in a string through LineReader into MessageLines and checks what reaches
// the sink. PiecesTransport takes the place of the connection and hands out no more than a set
// number of bytes per read, so a split can fall between CR, LF and dot. read_message drives the
// loop and returns the stored bytes, whether the end was seen and the reader's last status. The
// tests use it for whole messages, for a reply following the message, and for connections closed
// too early.
class PiecesTransport final : public Transport {
 public:
  PiecesTransport(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  Result read_some(char* into, std::size_t size, std::size_t& got, Clock::time_point) override {
    if (at_ == bytes_.size()) return Result::closed;
    // The closed check above leaves at least one byte, so got is zero only for a piece or size of
    // 0; a piece of 0 would report ok with no bytes and never reach the end.
    got = std::min({size, piece_, bytes_.size() - at_});
    bytes_.copy(into, got, at_);
    at_ += got;
    return Result::ok;
  }
  Result write_all(std::string_view, Clock::time_point) override { return Result::ok; }
  std::string error() const override { return "closed"; }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

struct Read {
  std::string stored;
  bool finished = false;
  LineReader::Status last = LineReader::Status::ok;
};

Read read_message(const std::string& wire, std::size_t piece, std::string* after = nullptr) {
  PiecesTransport t(wire, piece);
  LineReader reader(t);
  Read r;
  auto sink = mail::sink_of([&](std::string_view bytes) { return r.stored.append(bytes), true; });
  mail::pop3::MessageLines lines(sink);
  std::string_view part;
  bool ends = false;
  // The end is tested before each read, so the loop asks for nothing past the final dot line. One
  // read more would take the start of the next reply, or turn r.last into closed.
  while (!lines.finished()) {
    r.last = reader.read_part(part, ends, Clock::now());
    if (r.last != LineReader::Status::ok) break;
    EXPECT_FALSE(part.empty());
    lines.feed(part, ends);
  }
  r.finished = lines.finished();
  // The same reader has to go on here, since it may already hold bytes that came in with the end
  // of the message.
  if (after && r.finished) reader.read_line(*after, Clock::now());
  return r;
}

struct Case {
  const char* what;
  std::string wire;
  std::string stored;
};

const Case cases[] = {
    {"header and body", "Subject: x\r\n\r\nline\r\n.\r\n", "Subject: x\n\nline\n"},
    {"dot-stuffed lines", "..dot\r\n...two\r\n. \r\n..\r\n.\r\n", ".dot\n..two\n \n.\n"},
    {"no lines at all", ".\r\n", ""},
    {"empty lines", "\r\n\r\n.\r\n", "\n\n"},
    {"zero bytes", "a\0b\r\n\0\r\n.\r\n"s, "a\0b\n\0\n"s},
    {"a CR inside a line", "a\rb\r\n.\r\n", "a\rb\n"},
    {"a CR before the line end's", "a\r\r\n.\r\n", "a\r\n"},
    {"a line ending in CR, then an empty one", "a\r\r\n\r\n.\r\n", "a\r\n\n"},
    {"LF alone ends a line", "a\nb\r\n.\n", "a\nb\n"},
    {"8-bit bytes", "\xe6\x97\xa5\x80\xff\r\n.\r\n", "\xe6\x97\xa5\x80\xff\n"},
    {"a line of 300,000 bytes", std::string(300'000, 'x') + "\r\n.\r\n",
     std::string(300'000, 'x') + "\n"},
};

TEST(MessageLines, StoresEveryByteWithLfLineEndsHoweverThePiecesFall) {
  for (const Case& c : cases) {
    // Pieces of 1 part every CR from its LF and every dot from its neighbours. 1 << 20 is more
    // than the longest wire, so there the transport itself splits nothing.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                              std::size_t{4096}, std::size_t{1} << 20}) {
      const Read r = read_message(c.wire, piece);
      EXPECT_TRUE(r.finished) << c.what << ", pieces of " << piece;
      EXPECT_EQ(r.stored, c.stored) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(MessageLines, TakesNothingAfterItsEnd) {
  std::string after;
  const Read r = read_message("a\r\n.\r\n+OK next\r\n", 1, &after);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.stored, "a\n");
  EXPECT_EQ(after, "+OK next");
}

TEST(MessageLines, AMessageCutShortIsNotFinished) {
  // The close comes after a whole line, inside a line, after a dot, after CR.
  for (const std::string wire : {"a\r\n", "Subject: hel", "a\r\n.", "a\r\n.\r", "line\r"}) {
    const Read r = read_message(wire, 1);
    EXPECT_FALSE(r.finished) << wire;
    EXPECT_EQ(r.last, LineReader::Status::closed) << wire;
  }
}

}  // namespace
