// The receive family against scripted loopback peers. Every peer here ends
// its lines or its connection, so that no wait runs out: the waits that do
// are tested with a short wait in unit/receive_wait_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "support/connection.h"
#include "support/hex.h"

using namespace tegamix_test;

namespace {

using RecvFn = int (*)(int, char*);

// One call on a fresh connection. The capacity has to cover the NUL as well, so a result of 2
// bytes needs 3. It is measured against the converted text: the 8 wire bytes of the ISO-2022-JP
// case fit a capacity of 3.
struct LineCase {
  const char* name;
  std::string wire;  // what the peer sends, then it closes
  RecvFn recv;
  std::size_t capacity;
  int result;
  std::string text;  // the buffer's string after the call
};

// Receives once, so whatever follows the first line is ignored: "one\r\ntwo\r\n" gives "one". The
// connection belongs to this call, so bytes left unread in one case cannot reach the next. The
// close after the bytes turns an unfinished line into -1.
Received first_line(const std::string& wire, RecvFn recv, std::size_t capacity) {
  PeerConnection c({send_bytes(wire), close_connection()});
  EXPECT_GE(c.sock, 0);
  return receive_with(recv, c.sock, capacity);
}

const std::string hiragana_a_sjis = "\x82\xA0";
// The letters repeat every 26 bytes, so a lost or shifted byte shows up as a different letter.
const std::string big(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

}  // namespace

// The 4000-byte limit counts what stands before the LF, the CR included. 3999 letters and a CR
// make 4000 and pass; 4000 letters and a CR make 4001 and fail although the capacity is 5000.
// Without a CR, 4000 letters pass and need a capacity of 4001 for the NUL.
TEST(Receive, LinesAndTheirEnds) {
  const LineCase cases[] = {
      {"CR LF", "hello\r\n", recvsockoneline, 10, 5, "hello"},
      {"bare LF", "hello\n", recvsockoneline, 10, 5, "hello"},
      {"empty line", "\r\n", recvsockoneline, 10, 0, ""},
      {"empty line, bare LF", "\n", recvsockoneline, 10, 0, ""},
      {"CR inside stays", "a\rb\r\n", recvsockoneline, 10, 3, "a\rb"},
      {"only the last CR goes", "ab\r\r\n", recvsockoneline, 10, 3, "ab\r"},
      {"CR LF then more", "one\r\ntwo\r\n", recvsockoneline, 10, 3, "one"},
      {"high bytes", "\x82\xA0\xFF\x80\r\n", recvsockoneline, 10, 4, "\x82\xA0\xFF\x80"},
      // The count includes the bytes after the NUL; the text ends at it.
      {"NUL inside", std::string("ab\0cd\r\n", 7), recvsockoneline, 10, 5, "ab"},
      {"fits with its NUL", "abcde\r\n", recvsockoneline, 6, 5, "abcde"},
      {"3999 + CR LF", big(3999) + "\r\n", recvsockoneline, 4000, 3999, big(3999)},
      {"4000 + LF", big(4000) + "\n", recvsockoneline, 4001, 4000, big(4000)},
      {"4001 + LF", big(4001) + "\n", recvsockoneline, 5000, -1, "x"},
      {"4000 + CR LF", big(4000) + "\r\n", recvsockoneline, 5000, -1, "x"},
      {"closed mid-line", "abc", recvsockoneline, 10, -1, "x"},
      {"closed at once", "", recvsockoneline, 10, -1, "x"},
      {"ISO-2022-JP", "\x1B$B$\"\x1B(B\r\n", recvjisoneline, 3, 2, hiragana_a_sjis},
      {"UTF-8", "\xE3\x81\x82\r\n", recvutf8bit, 3, 2, hiragana_a_sjis},
      {"base64 UTF-8", "44GC\r\n", recvutfbase64, 3, 2, hiragana_a_sjis},
      {"base64 UTF-8, bare LF", "44GC\n", recvutfbase64, 3, 2, hiragana_a_sjis},
      {"header B word", "=?ISO-2022-JP?B?GyRCJCIbKEI=?=\r\n", recvjisheader, 3, 2, hiragana_a_sjis},
  };
  for (const LineCase& c : cases) {
    const std::size_t cap = c.capacity;
    const Received got = first_line(c.wire, c.recv, cap);
    EXPECT_EQ(got.result, c.result) << c.name;
    // A failed call must leave the buffer alone, so the text column counts only for results of 0
    // or more.
    if (c.result < 0) {
      EXPECT_TRUE(got.untouched) << c.name;
    } else {
      EXPECT_EQ(got.text, c.text) << c.name << ": " << hex(got.text);
    }
  }
}

// Escapes are decoded before the end of the line is trimmed, so a CR written as =0D directly
// before the LF is dropped like a raw one. In the LF-as-digit case 'y' - 0x57 is 0x22, the
// quotation mark expected, so the LF adds nothing to the high half. A soft break promises another
// line: if the peer closes instead, the call gives -1 and not "abc".
TEST(Receive, QuotedPrintableDecodedWhileReading) {
  const LineCase cases[] = {
      {"UTF-8 escapes", "=E3=81=82\r\n", recvutfquoted, 3, 2, hiragana_a_sjis},
      {"lowercase digits", "=e3=81=82\r\n", recvutfquoted, 3, 2, hiragana_a_sjis},
      {"ISO-2022-JP escapes", "=1B$B$\"=1B(B\r\n", recvjisquoted, 3, 2, hiragana_a_sjis},
      {"soft break joins lines", "abc=\r\ndef\r\n", recvjisquoted, 10, 6, "abcdef"},
      {"decoded LF stays", "a=0Ab\r\n", recvjisquoted, 10, 3, "a\nb"},
      {"decoded CR before the LF goes", "ab=0D\n", recvjisquoted, 10, 2, "ab"},
      // "==": the counter reaches 2 with no first digit in this call, so the
      // high value stays 0 and the low one is 4.
      {"== completes with the next byte", "a==41\r\n", recvjisquoted, 10, 3,
       "a\x04"
       "1"},
      // The second escape uses the first digit remembered from the first.
      {"== uses the digit remembered last", "=41==42\r\n", recvjisquoted, 10, 3, "AD2"},
      {"= X = stops decoding", "=4=1=41\r\n", recvjisquoted, 10, 7, "=4=1=41"},
      // An LF as a digit does not end the line; the low digit is 'y' - 0x57.
      {"LF as the first digit", "x=\nyz\r\n", recvjisquoted, 10, 3, "x\"z"},
      {"soft break, then closed", "abc=\r\n", recvjisquoted, 10, -1, "x"},
  };
  for (const LineCase& c : cases) {
    const Received got = first_line(c.wire, c.recv, c.capacity);
    EXPECT_EQ(got.result, c.result) << c.name;
    if (c.result >= 0) {
      EXPECT_EQ(got.text, c.text) << c.name << ": " << hex(got.text);
    }
  }
}

// Five characters need a capacity of 6. An empty line also returns 0, so it is the untouched
// buffer that tells a refusal from an empty line. These five members pass "abcde" through
// unchanged, which a base64 member would not; recvjisheader has its own outcomes, in the next
// test.
TEST(Receive, ALineThatDoesNotFitLeavesTheBufferAsItWas) {
  for (RecvFn f : {recvsockoneline, recvjisoneline, recvutf8bit, recvjisquoted, recvutfquoted}) {
    const Received refused = first_line("abcde\r\n", f, 5);
    EXPECT_EQ(refused.result, 0);
    EXPECT_TRUE(refused.untouched);
    EXPECT_EQ(first_line("abcde\r\n", f, 6).text, "abcde");
  }
  // An empty line needs room for its NUL as well: capacity 0 refuses it.
  const Received empty = first_line("\r\n", recvsockoneline, 0);
  EXPECT_EQ(empty.result, 0);
}

// All the short capacities return 0, but the buffer differs: at 3 it holds an empty string, at 8
// and 10 it is not written at all. Ten characters and the NUL first fit at 11.
TEST(Receive, HeaderLineHasThreeOutcomes) {
  const std::string line = "Subject: x";  // 10 characters
  const Received small = first_line(line + "\r\n", recvjisheader, 3);
  EXPECT_EQ(small.result, 0);
  EXPECT_EQ(small.text, "");
  const Received near = first_line(line + "\r\n", recvjisheader, 8);
  EXPECT_EQ(near.result, 0);
  EXPECT_TRUE(near.untouched);
  const Received within = first_line(line + "\r\n", recvjisheader, 10);
  EXPECT_EQ(within.result, 0);
  EXPECT_TRUE(within.untouched);
  const Received fits = first_line(line + "\r\n", recvjisheader, 11);
  EXPECT_EQ(fits.result, 10);
  EXPECT_EQ(fits.text, line);
}

TEST(Receive, TheRestOfALongLineStaysInTheSocket) {
  // 4005 bytes: 4001 are stored, the 4002nd is lost, the last 3 and the LF
  // come back as the next line.
  PeerConnection c({send_bytes(big(4005) + "\nnext\r\n"), close_connection()});
  // The refused call has still consumed 4002 bytes, so a caller who goes on after -1 gets the tail
  // of the same line first.
  EXPECT_EQ(receive_with(recvsockoneline, c.sock, 5000).result, -1);
  const Received rest = receive_with(recvsockoneline, c.sock, 5000);
  EXPECT_EQ(rest.result, 3);
  // Offset 4002 is 24 past a multiple of 26, so the tail is "yza".
  EXPECT_EQ(rest.text, big(4005).substr(4002));
  // The LF that ended the tail puts the reader back in step with the lines.
  EXPECT_EQ(receive_with(recvsockoneline, c.sock, 5000).text, "next");
  EXPECT_EQ(receive_with(recvsockoneline, c.sock, 5000).result, -1);
}

// The calls must stay in the order of the lines sent, since each takes the next line in its own
// encoding. Three of the lines arrive in a single send: a member that read past its LF would
// swallow the start of the line meant for the next one.
TEST(Receive, EveryMemberInTurnOnOneConnection) {
  PeerConnection c({send_bytes("+OK ready\r\n"), pause_ms(5),
                    send_bytes("Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=\r\n"),
                    send_bytes("\x1B$B$\"\x1B(B\r\n=E3=81=82\r\n=1B$B$\"=1B(B\r\n"),
                    send_bytes("44GC\r\n\xE3\x81\x82\r\n"), send_bytes(".\r\n"),
                    close_connection()});
  ASSERT_GE(c.sock, 0);
  EXPECT_EQ(receive_with(recvsockoneline, c.sock, 100).text, "+OK ready");
  EXPECT_EQ(receive_with(recvjisheader, c.sock, 100).text, "Subject: " + hiragana_a_sjis);
  EXPECT_EQ(receive_with(recvjisoneline, c.sock, 100).text, hiragana_a_sjis);
  EXPECT_EQ(receive_with(recvutfquoted, c.sock, 100).text, hiragana_a_sjis);
  EXPECT_EQ(receive_with(recvjisquoted, c.sock, 100).text, hiragana_a_sjis);
  EXPECT_EQ(receive_with(recvutfbase64, c.sock, 100).text, hiragana_a_sjis);
  EXPECT_EQ(receive_with(recvutf8bit, c.sock, 100).text, hiragana_a_sjis);
  EXPECT_EQ(receive_with(recvsockoneline, c.sock, 100).text, ".");
  EXPECT_EQ(receive_with(recvsockoneline, c.sock, 100).result, -1);
}

// The cuts fall where a reader has to carry state from one segment to the next: inside a word,
// between CR and LF, inside the escape =41, and inside a soft break. The second line is "ab", then
// =41 as "A", then the soft break joins "cd", giving "abAcd".
TEST(Receive, LinesSplitIntoSegmentsWithPauses) {
  PeerConnection c({send_bytes("he"), pause_ms(20), send_bytes("l"), pause_ms(20),
                    send_bytes("lo\r"), pause_ms(20), send_bytes("\nab=4"), pause_ms(20),
                    send_bytes("1=\r"), pause_ms(20), send_bytes("\ncd\r\n"), close_connection()});
  EXPECT_EQ(receive_with(recvsockoneline, c.sock, 100).text, "hello");
  EXPECT_EQ(receive_with(recvjisquoted, c.sock, 100).text, "abAcd");
}

// The pause gives "abc" time to arrive ahead of the reset. Bytes of a line that never got its LF
// are not handed over as a result.
TEST(Receive, AResetMidLineGivesMinusOne) {
  PeerConnection c({send_bytes("abc"), pause_ms(20), reset_connection()});
  EXPECT_EQ(receive_with(recvsockoneline, c.sock, 100).result, -1);
}

// All seven members must fail before they write anything, so the buffer is checked from its first
// byte.
TEST(Receive, ANumberThatIsNoOpenSocketGivesMinusOne) {
  for (RecvFn f : {recvsockoneline, recvjisheader, recvjisoneline, recvjisquoted, recvutfquoted,
                   recvutfbase64, recvutf8bit}) {
    OutputBuffer out(10);
    EXPECT_EQ(f(987654, out.get()), -1);
    EXPECT_TRUE(out.untouched_from(0));
    EXPECT_EQ(f(-1, out.get()), -1);
  }
}
