// The real shortest wait, through the exported interface: 30 seconds of
// silence end a receive with -1. Slow on purpose: label "slow", left out of
// the default run (ctest -L slow runs it).
#include <gtest/gtest.h>

#include <chrono>

#include "support/connection.h"

using namespace tegamix_test;

TEST(RealWait, ThirtySecondsOfSilenceEndAReceive) {
  PeerConnection c({hold()}, false, 30);
  ASSERT_GE(c.sock, 0);
  const auto start = std::chrono::steady_clock::now();
  const Received got = receive_with(recvsockoneline, c.sock, 10);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.result, -1);
  EXPECT_TRUE(got.untouched);
  EXPECT_GE(waited, std::chrono::seconds(30));
  // Not the 60 seconds of a refused value.
  EXPECT_LT(waited, std::chrono::seconds(59));
}
