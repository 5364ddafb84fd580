// The exports' waits that run out, with a short wait set for the tests: a
// silent peer, a line cut short by silence, a peer that stops reading. Also
// iotimeout as opensock sets it, and scratch that cannot be had.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/scratch.h"
#include "net/io_timeout.h"
#include "net/socket_service.h"
#include "support/connection.h"

namespace net = tegamix::net;
using namespace tegamix_test;

namespace {

using RecvFn = int (*)(int, char*);
const RecvFn every_member[] = {recvsockoneline, recvjisheader, recvjisoneline, recvjisquoted,
                               recvutfquoted,   recvutfbase64, recvutf8bit};

class ShortWait : public ::testing::Test {
 protected:
  void SetUp() override { net::testing::set_wait_milliseconds(100); }
  void TearDown() override { net::testing::set_wait_milliseconds(-1); }
};

// Waits (long) until what the peer sent first has arrived, so that only the
// silence after it decides.
void until_arrived(int sock) { ASSERT_TRUE(net::wait_readable(sock, net::WaitTime{10000})); }

}  // namespace

TEST_F(ShortWait, ASilentPeerGivesMinusOneAndLeavesTheBufferAlone) {
  PeerConnection c({hold()});
  ASSERT_GE(c.sock, 0);
  for (RecvFn f : every_member) {
    const Received got = receive_with(f, c.sock, 20);
    EXPECT_EQ(got.result, -1);
    EXPECT_TRUE(got.untouched);
  }
  EXPECT_EQ(tegamix::testing::outstanding_allocations(), 0);
}

TEST_F(ShortWait, SilenceAfterSomeBytesDeliversThemAsTheLine) {
  const std::string long_line(4001, 'q');
  const struct {
    std::string sent;
    RecvFn f;
    int result;
    std::string text;
  } cases[] = {
      {"abc", recvsockoneline, 3, "abc"},
      {"abc\r", recvsockoneline, 4, "abc\r"},  // nothing is cut off
      {long_line, recvsockoneline, 4001, long_line},
      {"a=41", recvjisquoted, 2, "aA"},
      {"abc=\r\n", recvutfquoted, 3, "abc"},
      {"a=4", recvjisquoted, 3, "a=4"},  // an escape in progress stays
      {"44GC", recvutfbase64, 2, "\x82\xA0"},
  };
  for (const auto& k : cases) {
    PeerConnection c({send_bytes(k.sent), hold()});
    ASSERT_GE(c.sock, 0);
    until_arrived(c.sock);
    const Received got = receive_with(k.f, c.sock, 5000);
    EXPECT_EQ(got.result, k.result) << k.sent.substr(0, 10);
    EXPECT_EQ(got.text, k.text) << k.sent.substr(0, 10);
    // The next call meets silence from the start.
    EXPECT_EQ(receive_with(k.f, c.sock, 5000).result, -1);
  }
}

TEST_F(ShortWait, APeerThatStopsReadingEndsSendjisWithWhatWent) {
  PeerConnection c({hold()}, true);
  ASSERT_GE(c.sock, 0);
  const std::string text(8 << 20, 'a');
  const int first = sendjis(c.sock, text.c_str());
  EXPECT_GT(first, 0);
  EXPECT_LT(first, static_cast<int>(text.size()));
  // Now the connection takes nothing: both exports end after one wait.
  EXPECT_EQ(sendjis(c.sock, "more"), -1);
  EXPECT_EQ(sendjis64(c.sock, "more"), -1);
}

TEST(Iotimeout, OpensockSetsItFirstEvenWhenItFails) {
  const std::string unresolvable = std::string(70, 'x') + ".invalid";
  const struct {
    int seconds;
    int stored;
  } cases[] = {{30, 30},
               {300, 300},
               {31, 31},
               {299, 299},
               {29, 60},
               {301, 60},
               {0, 60},
               {-1, 60},
               {INT_MIN, 60},
               {INT_MAX, 60},
               {-2147483647 + 29, 60}};
  for (const auto& k : cases) {
    net::iotimeout.store(123);
    EXPECT_EQ(opensock(unresolvable.c_str(), 25, k.seconds), -1);
    EXPECT_EQ(net::iotimeout.load(), k.stored) << k.seconds;
  }
  net::iotimeout.store(60);
}

TEST(ScratchFailure, EveryAllocationOfAReceiveFailingInTurn) {
  for (RecvFn f : every_member) {
    for (long k = 0; k < 4; ++k) {
      PeerConnection c({send_bytes("=?UTF-8?B?44GC?= 44GC\r\n"), close_connection()});
      ASSERT_GE(c.sock, 0);
      const long before = tegamix::testing::outstanding_allocations();
      OutputBuffer out(50);
      tegamix::testing::fail_allocation_after(k);
      const int r = f(c.sock, out.get());
      tegamix::testing::fail_allocation_after(-1);
      EXPECT_GE(r, -1);
      if (r == -1) {
        EXPECT_TRUE(out.untouched_from(0));
      }
      EXPECT_EQ(tegamix::testing::outstanding_allocations(), before);
    }
  }
}
