// A picture of the real dialog in the middle of an upload, saved in the
// build tree (screenshots/progress_dialog.png) for a person to look at.
#include <gtest/gtest.h>

#include "uploads/upload_harness.h"

namespace tegamix_test {
namespace {

TEST(UploadScreenshot, SavesTheDialogHalfWay) {
  Connection c(true);
  std::string text(300000, 'x');
  TempFile file(text, "report");
  BackgroundUpload upload(sendjisfile, c.socket(), file.path(), 300000);
  const desktop::Window w = wait_for_window();
  ASSERT_NE(w, 0u);
  c.read_exactly(150000);
  ASSERT_TRUE(eventually([&] {
    desktop::Bar bar;
    return desktop::bar(w, &bar) && bar.position == 50;
  }));
  EXPECT_TRUE(desktop::screenshot(w, std::string(TEGAMIX_SCREENSHOT_DIR) + "/progress_dialog.png"));
  std::thread reader([&] { c.read_to_end(); });
  EXPECT_EQ(upload.result(), 300000);
  c.close_client();
  reader.join();
}

}  // namespace
}  // namespace tegamix_test
