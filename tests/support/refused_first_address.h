// refused_first_address.h -- opensock to a name whose first address refuses
// and whose second is a scripted peer's, checked line and lookup alike.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/connection.h"
#include "support/fake_resolver.h"

namespace tegamix_test {

// The peer listens on 127.0.0.1 only: 127.0.0.3 refuses.
inline void connect_past_a_refused_address() {
  ScriptedPeer peer({send_bytes("second\r\n")});
  FakeResolver seam;
  fake_addresses = {ipv4(127, 0, 0, 3), ipv4(127, 0, 0, 1)};
  const int s = opensock("two.test", peer.port(), 30);
  ASSERT_GE(s, 0);
  OutputBuffer out(20);
  EXPECT_EQ(recvsockoneline(s, out.get()), 6);
  EXPECT_EQ(out.str(), "second");
  EXPECT_EQ(closesock(s), 0);
  EXPECT_EQ(asked, std::vector<std::string>{"two.test"});
}

}  // namespace tegamix_test
