// The protocol reader: lines of any length, zero bytes kept, and a close or
// a timeout inside a line never taken for a line.
#include "mail/net/line_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

using mail::Clock;
using mail::LineReader;
using mail::Transport;

// A transport that hands out scripted pieces, then ends as told.
class ScriptedTransport final : public Transport {
 public:
  ScriptedTransport(std::deque<std::string> pieces, Result end)
      : pieces_(std::move(pieces)), end_(end) {}
  // The deadline is ignored: a test gets a timeout by passing timed_out as end, so nothing here
  // waits on a real clock.
  Result read_some(char* into, std::size_t size, std::size_t& got, Clock::time_point) override {
    // Once the pieces are used up, each further call gives the same ending and leaves got
    // untouched.
    if (pieces_.empty()) return end_;
    std::string& p = pieces_.front();
    // One call never joins two pieces, so the cuts a test scripts are the cuts the reader sees. A
    // piece larger than the caller's buffer goes out over several calls and is popped only when
    // its last byte is taken.
    got = std::min(size, p.size());
    p.copy(into, got);
    p.erase(0, got);
    if (p.empty()) pieces_.pop_front();
    return Result::ok;
  }
  Result write_all(std::string_view, Clock::time_point) override { return Result::ok; }
  std::string error() const override { return "scripted failure"; }

 private:
  std::deque<std::string> pieces_;
  Result end_;
};

// Reads until the first status that is not ok and hands that status back in last. Whatever line
// holds at that moment is dropped, so a partial line can't slip into the result.
std::vector<std::string> all_lines(LineReader& reader, LineReader::Status& last) {
  std::vector<std::string> lines;
  std::string line;
  while ((last = reader.read_line(line, Clock::now())) == LineReader::Status::ok)
    lines.push_back(line);
  return lines;
}

TEST(LineReader, KeepsEveryByteOfEachLineAcrossPieces) {
  // The length is needed because a plain const char* would end at the zero byte: 6 + 1 + 5 = 12.
  const std::string zero("before\0after", 12);
  // The cuts fall between CR and LF and inside a word, and two lines end in LF alone, so both
  // kinds of line end must work.
  ScriptedTransport t({"+OK one\r", "\nSubject: hel", "lo\r\n" + zero + "\n", "\r\n", "end\n"},
                      Transport::Result::closed);
  LineReader reader(t);
  LineReader::Status last;
  EXPECT_EQ(all_lines(reader, last),
            (std::vector<std::string>{"+OK one", "Subject: hello", zero, "", "end"}));
  EXPECT_EQ(last, LineReader::Status::closed);
}

TEST(LineReader, ALineCutShortIsNoLine) {
  for (Transport::Result end :
       {Transport::Result::closed, Transport::Result::timed_out, Transport::Result::failed}) {
    ScriptedTransport t({"whole\r\n", "Subject: hel"}, end);
    LineReader reader(t);
    LineReader::Status last;
    EXPECT_EQ(all_lines(reader, last), std::vector<std::string>{"whole"});
    EXPECT_NE(last, LineReader::Status::ok);
  }
}

TEST(LineReader, LinesLongerThanItsBufferAndItsLimit) {
  const std::string long_line(300'000, 'x');
  ScriptedTransport t({long_line + "\r\n", long_line + "y\r\n"}, Transport::Result::closed);
  // The limit equals the first line's length, 300,000 bytes without its CR LF, so that line just
  // fits. The second has one byte more and must be refused.
  LineReader reader(t, long_line.size());
  std::string line;
  ASSERT_EQ(reader.read_line(line, Clock::now()), LineReader::Status::ok);
  EXPECT_EQ(line, long_line);
  EXPECT_EQ(reader.read_line(line, Clock::now()), LineReader::Status::too_long);
}

TEST(LineReader, ExactCountsSpanLinesAndPieces) {
  ScriptedTransport t({"ab\r\ncd", "ef\r\n)\r\n"}, Transport::Result::closed);
  LineReader reader(t);
  std::string got;
  auto into = mail::sink_of([&](std::string_view p) { return got.append(p), true; });
  // Eight bytes are the first piece's six, "ab", CR LF and "cd", plus "ef" from the second. What
  // was fetched beyond them has to stay in the reader, as the two reads below start from it: first
  // the bare CR LF, an empty line, then ")".
  ASSERT_EQ(reader.read_exact(8, into, Clock::now()), LineReader::Status::ok);
  EXPECT_EQ(got, "ab\r\ncdef");
  std::string line;
  ASSERT_EQ(reader.read_line(line, Clock::now()), LineReader::Status::ok);
  EXPECT_EQ(line, "");
  ASSERT_EQ(reader.read_line(line, Clock::now()), LineReader::Status::ok);
  EXPECT_EQ(line, ")");
}

}  // namespace
