#include <gtest/gtest.h>

#include "common/scratch.h"
#include "net/io_timeout.h"

namespace net = tegamix::net;

namespace {
// Read before main, so before any test's opensock has changed it.
const std::int32_t iotimeout_at_load = net::iotimeout.load();
const long scratch_at_load = tegamix::testing::outstanding_allocations();
}  // namespace

// A freshly loaded library waits 60 seconds, and holds no scratch.
TEST(ModuleState, StartsWithTheLoadValues) {
  EXPECT_EQ(iotimeout_at_load, 60);
  EXPECT_EQ(scratch_at_load, 0);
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
