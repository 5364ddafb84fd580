#include <gtest/gtest.h>

#include "common/scratch.h"
#include "net/io_timeout.h"

namespace net = tegamix::net;

// A freshly loaded library waits 60 seconds, and holds no scratch.
TEST(ModuleState, StartsWithTheLoadValues) {
  EXPECT_EQ(net::iotimeout.load(), 60);
  EXPECT_EQ(tegamix::testing::outstanding_allocations(), 0);
}

TEST(CallWait, IsTheTimeoutInMillisecondsUnlessATestSetsItsOwn) {
  const std::int32_t saved = net::iotimeout.load();
  net::iotimeout.store(30);
  EXPECT_EQ(net::call_wait().milliseconds, 30000);
  net::iotimeout.store(300);
  EXPECT_EQ(net::call_wait().milliseconds, 300000);
  net::testing::set_wait_milliseconds(25);
  EXPECT_EQ(net::call_wait().milliseconds, 25);
  net::testing::set_wait_milliseconds(0);
  EXPECT_EQ(net::call_wait().milliseconds, 0);
  net::testing::set_wait_milliseconds(-1);
  EXPECT_EQ(net::call_wait().milliseconds, 300000);
  net::iotimeout.store(saved);
}
