// socket_faults_test.cpp -- a peer that resets the connection in every state
// of a line, and sends whose scratch cannot be had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scratch.h"
#include "net/io_timeout.h"
#include "support/connection.h"

namespace net = tegamix::net;
using namespace tegamix_test;

namespace {

class LongWait : public ::testing::Test {
 protected:
  // Every call here ends by what the peer does; the wait only bounds a fault.
  void SetUp() override { net::testing::set_wait_milliseconds(5000); }
  void TearDown() override { net::testing::set_wait_milliseconds(-1); }
};

using RecvFn = int (*)(int, char*);

struct Member {
  const char* name;
  RecvFn receive;
  std::string line;  // one line; each of its proper prefixes is a state of the reader
};

const std::vector<Member> members = {
    {"recvsockoneline", recvsockoneline, "ab\rc\r\n"},
    {"recvjisheader", recvjisheader, "S: =?UTF-8?B?44GC?=\r\n"},
    {"recvjisoneline", recvjisoneline, "\x1B$B$\"\x1B(B\r\n"},
    // Escapes cut after "=" and after the first digit, a soft break cut after
    // "=" and after its CR, "==" and a digit that is an LF.
    {"recvjisquoted", recvjisquoted, "a=1B$B$\"=1B(B=\r\nb==4X\r\n"},
    {"recvutfquoted", recvutfquoted, "=E3=81=82=\r\nc=4\n1\r\n"},
    {"recvutfbase64", recvutfbase64, "44GC\r\n"},
    {"recvutf8bit", recvutf8bit, "\xE3\x81\x82\r\n"},
};

}  // namespace

// Every call gives -1, leaves the caller's buffer as it was and holds
// nothing afterwards; so does the next call on the dead connection.
TEST_F(LongWait, AResetInEveryStateOfALineGivesMinusOne) {
  const long before = tegamix::testing::outstanding_allocations();
  for (const Member& m : members) {
    for (std::size_t k = 0; k + 1 < m.line.size(); ++k) {
      PeerConnection c({send_bytes(m.line.substr(0, k)), reset_connection()});
      ASSERT_GE(c.sock, 0);
      const Received first = receive_with(m.receive, c.sock, 64);
      EXPECT_EQ(first.result, -1) << m.name << " after " << k << " bytes";
      EXPECT_TRUE(first.untouched) << m.name << " after " << k << " bytes";
      const Received again = receive_with(m.receive, c.sock, 64);
      EXPECT_EQ(again.result, -1) << m.name << " after " << k << " bytes";
      EXPECT_TRUE(again.untouched) << m.name << " after " << k << " bytes";
      EXPECT_EQ(tegamix::testing::outstanding_allocations(), before) << m.name;
    }
  }
}

// Whichever scratch allocation fails, a send gives -1 with nothing sent, or
// its whole result, and leaks nothing.
TEST_F(LongWait, SendsUnderAllocationFailure) {
  struct Send {
    const char* name;
    int (*send)(int, const char*);
    std::string sent;  // what goes to the peer when nothing fails
  };
  const std::string text = "\x93\xFA\x96\x7B abc \xB1\r\n";
  const std::vector<Send> sends = {
      {"sendjis", sendjis, "\x1B$BF|K\\\x1B(B abc \x1B$B%\"\x1B(B\r\n"},
      {"sendjis64", sendjis64, "GyRCRnxLXBsoQiBhYmMgGyRCJSIbKEINCg=="},
  };
  const long before = tegamix::testing::outstanding_allocations();
  for (const Send& s : sends) {
    bool refused = false;
    for (long k = 0; k < 4; ++k) {
      PeerConnection c({read_all()});
      ASSERT_GE(c.sock, 0);
      tegamix::testing::fail_allocation_after(k);
      const int r = s.send(c.sock, text.c_str());
      tegamix::testing::fail_allocation_after(-1);
      c.close();
      const std::string got = c.peer.received();
      if (r == -1) {
        refused = true;
        EXPECT_EQ(got, "") << s.name << " k=" << k;
      } else {
        EXPECT_EQ(r, static_cast<int>(s.sent.size())) << s.name << " k=" << k;
        EXPECT_EQ(got, s.sent) << s.name << " k=" << k;
      }
      EXPECT_EQ(tegamix::testing::outstanding_allocations(), before) << s.name << " k=" << k;
    }
    EXPECT_TRUE(refused) << s.name << ": the first allocation is one the call needs";
  }
}
