// The -v transcript: each line with its side, credentials of SMTP, POP3 and
// IMAP hidden whichever way they go, message texts and literals only
// counted, whatever pieces the bytes arrive in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/net/transcript.h"

namespace mail {
namespace {

// One stretch of bytes from one side, sent by the client if client is true and received from the
// server otherwise. It may hold several lines, or a line and a literal.
struct Turn {
  bool client;
  std::string bytes;
};

// Plays the turns in order through one Transcript, cut into chunks of at most piece bytes, and
// returns the lines it reported. A chunk never spans two turns, and piece must not be 0 or the
// loop would not advance.
std::vector<std::string> transcript_of(const std::vector<Turn>& turns, std::size_t piece) {
  std::vector<std::string> lines;
  {
    // The inner block ends the Transcript before lines is returned, so whatever it reports on
    // destruction is still collected. The callback holds a reference to lines, which therefore has
    // to be declared first.
    Transcript t([&](const std::string& l) { lines.push_back(l); });
    for (const Turn& turn : turns)
      for (std::size_t at = 0; at < turn.bytes.size(); at += piece) {
        const std::string_view p = std::string_view(turn.bytes).substr(at, piece);
        turn.client ? t.sent(p) : t.received(p);
      }
  }
  return lines;
}

// Counts are of bytes on the wire, line ends included. The SMTP text is 12 + 2 + 7 + 6 = 27 bytes,
// with the doubled dot counted as sent and the closing dot shown on its own line. The POP3 text
// counts 10, whatever the server's "12 octets" says. Hiding depends on the dialogue: after AUTH
// LOGIN the client's answers to 334 are hidden, and after 235 its commands are shown again.
TEST(Transcript, HidesSecretsAndCountsTexts) {
  struct Case {
    const char* what;
    std::vector<Turn> turns;
    std::vector<std::string> want;
  } cases[] = {
      {"SMTP AUTH PLAIN and DATA",
       {{true, "AUTH PLAIN AGFsaWNlAHNlY3JldA==\r\n"},
        {false, "235 ok\r\n"},
        {true, "DATA\r\n"},
        {false, "354 go\r\n"},
        {true, "Subject: x\r\n\r\n..dot\r\nbody\r\n.\r\n"},
        {false, "250 ok\r\n"}},
       {"C: AUTH PLAIN <hidden>", "S: 235 ok", "C: DATA", "S: 354 go", "C: <27 bytes>", "C: .",
        "S: 250 ok"}},
      {"SMTP AUTH LOGIN",
       {{true, "AUTH LOGIN\r\n"},
        {false, "334 VXNlcm5hbWU6\r\n"},
        {true, "YWxpY2U=\r\n"},
        {false, "334 UGFzc3dvcmQ6\r\n"},
        {true, "c2VjcmV0\r\n"},
        {false, "235 ok\r\n"},
        {true, "MAIL FROM:<a@x>\r\n"}},
       {"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: <hidden>", "S: 334 UGFzc3dvcmQ6", "C: <hidden>",
        "S: 235 ok", "C: MAIL FROM:<a@x>"}},
      {"POP3 USER, PASS and RETR",
       {{true, "USER alice\r\nPASS secret\r\n"},
        {false, "+OK\r\n+OK in\r\n"},
        {true, "RETR 1\r\n"},
        {false, "+OK 12 octets\r\nline one\r\n.\r\n"},
        {true, "QUIT\r\n"}},
       {"C: USER alice", "C: PASS <hidden>", "S: +OK", "S: +OK in", "C: RETR 1", "S: +OK 12 octets",
        "S: <10 bytes>", "S: .", "C: QUIT"}},
      {"IMAP LOGIN, AUTHENTICATE and a literal",
       {{true, "a1 LOGIN alice \"secret\"\r\n"},
        {false, "a1 OK\r\n"},
        {true, "a2 AUTHENTICATE PLAIN\r\n"},
        {false, "+ \r\n"},
        {true, "AGFsaWNlAHNlY3JldA==\r\n"},
        {false, "a2 OK\r\n* 1 FETCH (BODY[] {5}\r\nhello)\r\n"}},
       {"C: a1 LOGIN <hidden>", "S: a1 OK", "C: a2 AUTHENTICATE PLAIN", "S: + ", "C: <hidden>",
        "S: a2 OK", "S: * 1 FETCH (BODY[] {5}", "S: <5 bytes>", "S: )"}},
  };
  // The expected lines are the same for each size. With 1 and 3 the command words, line ends and
  // literals arrive split, so a secret must not slip out before its command is recognised; 1000 is
  // longer than any turn here.
  for (const Case& c : cases)
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(1000)})
      EXPECT_EQ(transcript_of(c.turns, piece), c.want) << c.what << ", pieces of " << piece;
}

// 999 is the last value without a comma, and 1234567 shows that grouping repeats from the right.
TEST(Transcript, GroupsThousands) {
  EXPECT_EQ(grouped(0), "0");
  EXPECT_EQ(grouped(999), "999");
  EXPECT_EQ(grouped(4213), "4,213");
  EXPECT_EQ(grouped(1234567), "1,234,567");
}

}  // namespace
}  // namespace mail
