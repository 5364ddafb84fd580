// The progress window as the user sees and uses it during an upload: its
// texts and bar, Cancel in every form, and the connection stalling or
// breaking under it. The server reads only when the test says, so the
// upload waits in a known chunk while the test looks.
#include <gtest/gtest.h>

#include <chrono>

#include "uploads/upload_harness.h"

namespace tegamix_test {
namespace {

constexpr std::size_t kChunk = 150000;

std::string ascii(std::size_t n) {
  std::string s(n, 'a');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Counts as the window shows them: "%8u".
std::string count_text(unsigned long n) {
  char text[32];
  std::snprintf(text, sizeof text, "%8lu", n);
  return text;
}

TEST(UploadWindow, ShowsTheFileTheSizeAndTheCount) {
  Connection c(true);
  const std::string text = ascii(3 * kChunk);
  TempFile file(text);
  BackgroundUpload upload(sendjisfile, c.socket(), file.path(), 3 * kChunk);
  const desktop::Window w = wait_for_window();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(desktop::caption(w), desktop::kCaption);
  // ／    %8d      Byte
  EXPECT_EQ(desktop::item_text(w, desktop::kSizeLine), "\x81\x5E      450000      Byte");
  // をアップロードしています, after the name (whole when short, else its end).
  const std::string suffix =
      "\x82\xF0\x83\x41\x83\x62\x83\x76\x83\x8D\x81\x5B\x83\x68\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82"
      "\xB7";
  const std::string line = desktop::item_text(w, desktop::kFileLine);
  const std::string& name = file.path();
  if (name.size() <= 15) {
    EXPECT_EQ(line, name + suffix);
  } else {
    EXPECT_EQ(line, "..." + name.substr(name.size() - 12) + suffix);
  }
  desktop::Bar bar;
  ASSERT_TRUE(desktop::bar(w, &bar));
  EXPECT_EQ(bar.low, 0);
  EXPECT_EQ(bar.high, 100);
  EXPECT_EQ(bar.position, 0);
  if (bar.colours_known) {
    EXPECT_EQ(bar.background, 0xFAFAFAu);
    EXPECT_EQ(bar.fill, 0x00FF00u);
  }
  EXPECT_EQ(desktop::item_text(w, desktop::kDoneLine), "");

  // Each chunk the server takes moves the count; the bar shows the share
  // done before the chunk now going.
  EXPECT_EQ(c.read_exactly(kChunk), text.substr(0, kChunk));
  EXPECT_TRUE(
      eventually([&] { return desktop::item_text(w, desktop::kDoneLine) == count_text(kChunk); }));
  EXPECT_TRUE(eventually([&] { return desktop::bar(w, &bar) && bar.position == 33; }));
  EXPECT_EQ(c.read_exactly(kChunk), text.substr(kChunk, kChunk));
  EXPECT_TRUE(eventually([&] { return desktop::bar(w, &bar) && bar.position == 66; }));
  // The last chunk now waits on the server within its send: the count of
  // the two before it is in view all the same, however soon it followed the
  // first count.
  EXPECT_TRUE(eventually(
      [&] { return desktop::item_text(w, desktop::kDoneLine) == count_text(2 * kChunk); }, 3000));
  EXPECT_EQ(c.read_exactly(kChunk), text.substr(2 * kChunk));
  EXPECT_EQ(upload.result(), static_cast<int>(3 * kChunk));
  // The window is gone, and with it the thread that served it.
  EXPECT_FALSE(desktop::exists(w));
  EXPECT_EQ(desktop::find_progress_window(), 0u);
}

// The bar is not moved to 100 after the last chunk: it stays at the share
// done before it while the final count is shown.
TEST(UploadWindow, BarStaysBeforeTheLastChunk) {
  // Long enough that the test sees the final count before the window goes.
  if (!desktop::set_closing_pause(2000)) GTEST_SKIP() << "the closing pause is fixed here";
  Connection c(true);
  TempFile file(ascii(2 * kChunk));
  BackgroundUpload upload(sendjisfile, c.socket(), file.path(), 2 * kChunk);
  const desktop::Window w = wait_for_window();
  ASSERT_NE(w, 0u);
  c.read_exactly(2 * kChunk);
  EXPECT_TRUE(eventually(
      [&] { return desktop::item_text(w, desktop::kDoneLine) == count_text(2 * kChunk); }));
  desktop::Bar bar;
  ASSERT_TRUE(desktop::bar(w, &bar));
  EXPECT_EQ(bar.position, 50);
  EXPECT_EQ(upload.result(), static_cast<int>(2 * kChunk));
  desktop::set_closing_pause(0);
}

// Every way the user has of stopping the upload, while the second chunk is
// going: that chunk still goes whole, then the upload ends.
struct Gesture {
  const char* name;
  void (*act)(desktop::Window);
};
const Gesture kGestures[] = {
    {"Cancel button", [](desktop::Window w) { desktop::click(w, desktop::kCancel); }},
    {"Esc", [](desktop::Window w) { desktop::press_key(w, desktop::kEscape); }},
    {"Enter", [](desktop::Window w) { desktop::press_key(w, desktop::kEnter); }},
    {"close box", [](desktop::Window w) { desktop::close_box(w); }},
    {"WM_COMMAND of another control", [](desktop::Window w) { desktop::command(w, 1003); }},
};

TEST(UploadWindow, CancelInEveryFormEndsAfterTheChunkInProgress) {
  for (const Gesture& g : kGestures) {
    SCOPED_TRACE(g.name);
    Connection c(true);
    TempFile file(ascii(4 * kChunk));
    BackgroundUpload upload(sendjisfile, c.socket(), file.path(), 4 * kChunk);
    const desktop::Window w = wait_for_window();
    ASSERT_NE(w, 0u);
    c.read_exactly(kChunk);
    // The bar at 25 says the second chunk is under way: the upload has
    // looked at the flag after the first.
    desktop::Bar bar;
    ASSERT_TRUE(eventually([&] { return desktop::bar(w, &bar) && bar.position == 25; }));
    EXPECT_EQ(desktop::item_text(w, desktop::kDoneLine), count_text(kChunk));
    g.act(w);
    // The window goes at once; the upload finishes the chunk it was sending.
    EXPECT_TRUE(eventually([&] { return !desktop::exists(w); }));
    EXPECT_FALSE(upload.done());
    std::string rest;
    std::thread reader([&] { rest = c.read_to_end(); });
    EXPECT_EQ(upload.result(), static_cast<int>(2 * kChunk));
    c.close_client();
    reader.join();
    EXPECT_EQ(rest.size(), kChunk);
  }
}

// A server that resets the connection: the upload ends, and counts only the
// chunks that went whole.
TEST(UploadWindow, ResetByThePeerEndsTheUploadWithAnHonestCount) {
  for (UploadFunction f : {sendjisfile, sendsockfile64}) {
    Connection c(true);
    TempFile file(ascii(8 * kChunk));
    BackgroundUpload upload(f, c.socket(), file.path(), 8 * kChunk);
    const desktop::Window w = wait_for_window();
    ASSERT_NE(w, 0u);
    c.read_exactly(f == sendjisfile ? kChunk : 78 * 100);
    if (f == sendjisfile) {
      ASSERT_TRUE(eventually(
          [&] { return desktop::item_text(w, desktop::kDoneLine) == count_text(kChunk); }));
    }
    peer_reset(c.server);
    c.server = no_peer;
    const int result = upload.result();
    if (f == sendjisfile) {
      EXPECT_EQ(result, static_cast<int>(kChunk));
    } else {
      // At least what the server took, never more than was sent.
      EXPECT_GE(result, 57 * 100);
      EXPECT_LT(result, static_cast<int>(8 * kChunk));
    }
    EXPECT_FALSE(desktop::exists(w));
  }
}

// A server that stops reading: the upload ends after one full wait, and its
// count holds only what went.
TEST(UploadWindow, StalledPeerEndsTheUploadAfterOneWait) {
  if (!desktop::set_wait_milliseconds(300))
    GTEST_SKIP() << "the wait is iotimeout here (30 s or more)";
  for (UploadFunction f : {sendsockfile64, sendjisfile}) {
    Connection c(true);
    const std::string bytes = ascii(4 * kChunk);
    TempFile file(bytes);
    const auto start = std::chrono::steady_clock::now();
    const int result = f(c.socket(), file.name(), static_cast<unsigned>(bytes.size()));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(300));
    c.close_client();
    const std::string wire = c.read_to_end();
    if (f == sendsockfile64) {
      // The file bytes of every whole group of four characters that went.
      const std::size_t lines = wire.size() / 78,
                        rest = std::min<std::size_t>(wire.size() % 78, 76);
      EXPECT_EQ(result, static_cast<int>(lines * 57 + rest / 4 * 3));
      EXPECT_EQ(wire, base64_lines(bytes).substr(0, wire.size()));
    } else {
      // Not even the first chunk went whole.
      EXPECT_LT(wire.size(), kChunk);
      EXPECT_EQ(result, 0);
    }
  }
  desktop::set_wait_milliseconds(-1);
}

// Mended: sizes above 2^31 - 1 are shown as they are, not as negative
// numbers.
TEST(UploadWindow, LargeSizesAreShownUnsigned) {
  Connection c(true);
  TempFile file(ascii(2 * kChunk));
  BackgroundUpload upload(sendjisfile, c.socket(), file.path(), 3000000000u);
  const desktop::Window w = wait_for_window();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(desktop::item_text(w, desktop::kSizeLine), "\x81\x5E    3000000000      Byte");
  std::thread reader([&] { c.read_to_end(); });
  EXPECT_EQ(upload.result(), static_cast<int>(2 * kChunk));
  c.close_client();
  reader.join();
}

}  // namespace
}  // namespace tegamix_test
