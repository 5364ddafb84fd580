// opensock, closesock, sendjis and sendjis64 against loopback peers.
#include <gtest/gtest.h>

#include <string>

#include "support/connection.h"
#include "support/hex.h"

using namespace tegamix_test;

namespace {

// A name glibc refuses without asking anyone: a label of more than 63
// characters. Under .invalid besides, so that no resolver would answer it.
const std::string unresolvable = std::string(70, 'x') + ".invalid";

// What the peer got from one call of f on a fresh connection.
struct Sent {
  int result;
  std::string bytes;
};
Sent send_with(int (*f)(int, const char*), const std::string& text) {
  PeerConnection c({read_all()});
  EXPECT_GE(c.sock, 0);
  const int r = f(c.sock, text.c_str());
  c.close();
  return {r, c.peer.received()};
}

}  // namespace

TEST(Opensock, ConnectsToADottedDecimalAddressAndAName) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    ScriptedPeer peer({send_bytes("hi\r\n")});
    const int s = opensock(host, peer.port(), 30);
    ASSERT_GE(s, 0) << host;
    OutputBuffer out(10);
    EXPECT_EQ(recvsockoneline(s, out.get()), 2) << host;
    EXPECT_EQ(out.str(), "hi");
    EXPECT_EQ(closesock(s), 0);
  }
}

TEST(Opensock, FailsOnARefusedPortAndAnUnresolvableName) {
  std::uint16_t port = 0;
  start_peer_sockets();
  const PeerSocket listener = listen_loopback(&port);
  peer_close(listener);  // nothing listens there now
  EXPECT_EQ(opensock("127.0.0.1", port, 30), -1);
  EXPECT_EQ(opensock(unresolvable.c_str(), 110, 30), -1);
  EXPECT_EQ(opensock("", port, 30), -1);
}

TEST(Opensock, UsesOnlyTheLow16BitsOfThePort) {
  ScriptedPeer peer({send_bytes("ok\n")});
  const int s = opensock("127.0.0.1", 0x50000 | peer.port(), 30);
  ASSERT_GE(s, 0);
  EXPECT_EQ(closesock(s), 0);
}

TEST(Closesock, ZeroForAnOpenSocketMinusOneForANumberThatIsNot) {
  ScriptedPeer peer({});
  const int s = opensock("127.0.0.1", peer.port(), 30);
  ASSERT_GE(s, 0);
  EXPECT_EQ(closesock(s), 0);
  // Each of these releases a start of the socket service all the same
  // (Winsock): the test holds two more of its own for them.
  start_peer_sockets();
  start_peer_sockets();
  EXPECT_EQ(closesock(987654), -1);
  EXPECT_EQ(closesock(-1), -1);
}

TEST(Sendjis, SendsTheIso2022JpForm) {
  const struct {
    const char* name;
    int (*f)(int, const char*);
    std::string text;
    std::string wire;
  } cases[] = {
      {"ASCII and CR LF", sendjis, "HELO x\r\n", "HELO x\r\n"},
      {"two-byte", sendjis, "\x82\xA0", "\x1B$B$\"\x1B(B"},
      {"empty", sendjis, "", ""},
      // Eight bytes from one: more than four times the text. Sent whole.
      {"lone half-width katakana", sendjis, "\xB1", "\x1B$B%\"\x1B(B"},
      {"base64 of two-byte", sendjis64, "\x82\xA0", "GyRCJCIbKEI="},
      {"base64, empty", sendjis64, "", ""},
      {"base64 of a lone half-width katakana", sendjis64, "\xB1", "GyRCJSIbKEI="},
  };
  for (const auto& c : cases) {
    const Sent got = send_with(c.f, c.text);
    EXPECT_EQ(got.result, static_cast<int>(c.wire.size())) << c.name;
    EXPECT_EQ(got.bytes, c.wire) << c.name << ": " << hex(got.bytes);
  }
}

TEST(Sendjis64, BreaksLinesAfter76Characters) {
  const Sent at57 = send_with(sendjis64, std::string(57, 'a'));
  EXPECT_EQ(at57.result, 78);
  EXPECT_EQ(at57.bytes.substr(76), "\r\n");
  const Sent at58 = send_with(sendjis64, std::string(58, 'a'));
  EXPECT_EQ(at58.result, 82);
  EXPECT_EQ(at58.bytes.substr(76), "\r\nYQ==");
}

TEST(Sendjis, ALongTextGoesWhole) {
  // More than a loopback connection takes in one send: the rest follows.
  std::string text;
  for (int i = 0; i < 200000; ++i)
    text +=
        "\x82\xA0"
        "abc\xB1\r\n";
  const Sent got = send_with(sendjis, text);
  ASSERT_GT(got.result, 0);
  EXPECT_EQ(got.result, static_cast<int>(got.bytes.size()));
  std::string one = "\x1B$B$\"\x1B(Babc\x1B$B%\"\x1B(B\r\n";
  std::string want;
  for (int i = 0; i < 200000; ++i) want += one;
  EXPECT_EQ(got.bytes.size(), want.size());
  EXPECT_TRUE(got.bytes == want);
}

TEST(Sendjis, ToAClosedPeerGivesMinusOneAndNoSignal) {
  PeerConnection c({close_connection()});
  ASSERT_GE(c.sock, 0);
  // The first send may still be accepted before the reset comes back.
  std::string text(100000, 'a');
  int last = 0;
  for (int i = 0; i < 50 && last != -1; ++i) {
    last = sendjis(c.sock, text.c_str());
    sleep_ms(2);
  }
  EXPECT_EQ(last, -1);
}

TEST(Sendjis, ANumberThatIsNoOpenSocketGivesMinusOne) {
  // Both fail at once, without a wait of the full time.
  for (int number : {987654, -1}) {
    EXPECT_EQ(sendjis(number, "abc"), -1);
    EXPECT_EQ(sendjis64(number, "abc"), -1);
  }
}
