// Names through the resolver seam, on either backend: the addresses of a
// name tried in order (a refused one first), dotted-decimal text never
// looked up, and 255.255.255.255 taken as a name.
#include <gtest/gtest.h>

#include "support/connection.h"
#include "support/fake_resolver.h"
#include "support/refused_first_address.h"

using namespace tegamix_test;

TEST(Resolver, ANameWhoseFirstAddressRefusesConnectsToTheSecond) {
  connect_past_a_refused_address();
}

TEST(Resolver, NoAddressThatAcceptsGivesMinusOne) {
  std::uint16_t port = 0;
  start_peer_sockets();
  peer_close(listen_loopback(&port));  // nothing listens there
  FakeResolver seam;
  fake_addresses = {ipv4(127, 0, 0, 3), ipv4(127, 0, 0, 1)};
  EXPECT_EQ(opensock("two.test", port, 30), -1);
  fake_addresses = {};
  EXPECT_EQ(opensock("two.test", port, 30), -1);
  EXPECT_EQ(opensock("unknown.test", port, 30), -1);
}

TEST(Resolver, DottedDecimalIsNeverLookedUpButAllOnesIs) {
  FakeResolver seam;
  fake_addresses = {};
  ScriptedPeer peer({});
  const int s = opensock("127.0.0.1", peer.port(), 30);
  EXPECT_GE(s, 0);
  closesock(s);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(opensock("255.255.255.255", peer.port(), 30), -1);
  EXPECT_EQ(asked, std::vector<std::string>{"255.255.255.255"});
}
