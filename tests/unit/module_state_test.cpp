#include <gtest/gtest.h>

#include "common/module_state.h"
#include "common/scratch.h"

// A freshly loaded library waits 60 seconds, and holds no scratch.
TEST(ModuleState, StartsWithTheLoadValues) {
  EXPECT_EQ(tegamix::iotimeout.load(), 60);
  EXPECT_EQ(tegamix::testing::outstanding_allocations(), 0);
}
