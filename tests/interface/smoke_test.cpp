/*
 * Calls jis2shift once, expecting plain ASCII to come back unchanged.
 */
#include <gtest/gtest.h>
#include "tegamix.h"
TEST(Smoke, Loads) {
  char out[] = "xxxx";
  EXPECT_STREQ(jis2shift("abc", out), "abc");
}
