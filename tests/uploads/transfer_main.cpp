// The upload tests' program: the host's part first (the progress bar class
// on Windows), then every test.
#include <gtest/gtest.h>

#include "uploads/desktop.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tegamix_test::desktop::prepare();
  // Where the library lets the tests shorten it, the pause before the window
  // closes goes; the tests that look at the closing window set their own.
  tegamix_test::desktop::set_closing_pause(0);
  return RUN_ALL_TESTS();
}
