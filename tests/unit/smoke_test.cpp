/*
 * Passes with an empty body once the test program builds and starts.
 */
#include <gtest/gtest.h>
TEST(Smoke, Unit) {}
