// The headless window system keeps the contract the upload and its window
// rely on from the Windows user interface.
#include "transfer/posix/window_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "transfer/progress_state.h"
#include "uploads/upload_harness.h"

namespace tegamix_test {
namespace {

namespace ws = tegamix::winsys;

const ws::ControlTemplate kControls[] = {
    {2, "button", "Cancel", true},
    {1001, "static", "", false},
    {1004, "msctls_progress32", "Progress1", false},
};

// What the dialog's procedure saw, and on which thread.
struct Seen {
  std::atomic<int> closes{0}, commands{0};
  std::atomic<std::uintptr_t> last_command{0};
  std::thread::id thread;
};
Seen* seen = nullptr;

std::intptr_t recording_proc(ws::Handle, std::uint32_t message, std::uintptr_t wparam,
                             std::intptr_t) {
  if (message == ws::WM_CLOSE) ++seen->closes;
  if (message == ws::WM_COMMAND) ++seen->commands, seen->last_command = wparam;
  if (message == ws::WM_SETTEXT) seen->thread = std::this_thread::get_id();
  return 0;
}

// A dialog served on a thread of its own until `stop` is set and a message
// arrives.
class ServedDialog {
 public:
  ServedDialog() {
    seen = &seen_;
    thread_ = std::thread([this] {
      dialog_ = ws::create_dialog(kControls, std::size(kControls), recording_proc);
      ws::show_window(dialog_);
      ready_ = true;
      ws::Msg m;
      while (!stop_ && ws::get_message(&m))
        if (!ws::is_dialog_message(dialog_, &m)) ws::dispatch_message(&m);
      ws::destroy_window(dialog_);
    });
    eventually([this] { return ready_.load(); });
  }
  ~ServedDialog() {
    stop_ = true;
    ws::post_message(dialog_, ws::WM_NULL, 0, 0);
    thread_.join();
    seen = nullptr;
  }
  ws::Handle dialog() const { return dialog_; }
  Seen& saw() { return seen_; }
  std::thread::id owner() const { return thread_.get_id(); }

 private:
  Seen seen_;
  std::atomic<bool> ready_{false}, stop_{false};
  ws::Handle dialog_ = 0;
  std::thread thread_;
};

std::string text_of(ws::Handle w) {
  char text[64];
  return ws::window_text(w, text, sizeof text) ? text : "<none>";
}

TEST(WindowSystem, SentMessagesAreHandledByTheOwnerBeforeTheSenderGoesOn) {
  ServedDialog d;
  EXPECT_TRUE(ws::set_window_text(d.dialog(), "caption"));
  // Handled, on the dialog's thread, by the time the call returned.
  EXPECT_EQ(text_of(d.dialog()), "caption");
  EXPECT_EQ(d.saw().thread, d.owner());
  EXPECT_EQ(ws::find_dialog("caption"), d.dialog());
  EXPECT_EQ(text_of(ws::dialog_item(d.dialog(), 1004)), "Progress1");
}

TEST(WindowSystem, ProgressBarKeepsRangePositionAndColours) {
  ServedDialog d;
  const ws::Handle bar = ws::dialog_item(d.dialog(), 1004);
  ws::send_message(bar, ws::PBM_SETRANGE, 0, 0 | 100 << 16);
  EXPECT_EQ(ws::send_message(bar, ws::PBM_SETPOS, 40, 0), 0);
  EXPECT_EQ(ws::send_message(bar, ws::PBM_SETPOS, 250, 0), 40);
  ws::send_message(bar, ws::PBM_SETBKCOLOR, 0, 0xFAFAFA);
  ws::send_message(bar, ws::PBM_SETBARCOLOR, 0, 0x00FF00);
  ws::BarState b;
  ASSERT_TRUE(ws::bar_state(bar, &b));
  EXPECT_EQ(b.low, 0);
  EXPECT_EQ(b.high, 100);
  EXPECT_EQ(b.position, 100);  // kept within the range
  EXPECT_EQ(b.background, 0xFAFAFAu);
  EXPECT_EQ(b.fill, 0x00FF00u);
}

TEST(WindowSystem, KeysAndTheCloseBoxReachTheProcedureAsCancel) {
  struct Case {
    const char* what;
    std::uint32_t message;
    std::uintptr_t wparam;
    int closes;
  } cases[] = {{"Esc", ws::WM_KEYDOWN, ws::VK_ESCAPE, 0},
               {"Enter", ws::WM_KEYDOWN, ws::VK_RETURN, 0},
               {"close box", ws::WM_SYSCOMMAND, ws::SC_CLOSE, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServedDialog d;
    ws::post_message(d.dialog(), c.message, c.wparam, 0);
    EXPECT_TRUE(eventually([&] { return d.saw().commands == 1; }));
    EXPECT_EQ(d.saw().last_command, 2u);  // IDCANCEL, BN_CLICKED
    EXPECT_EQ(d.saw().closes, c.closes);
  }
  ServedDialog d;
  ws::post_message(ws::dialog_item(d.dialog(), 2), ws::BM_CLICK, 0, 0);
  EXPECT_TRUE(eventually([&] { return d.saw().commands == 1; }));
}

TEST(WindowSystem, MissingAndDestroyedWindowsRefuseEverything) {
  ws::Handle gone;
  ws::Handle bar;
  {
    ServedDialog d;
    gone = d.dialog();
    bar = ws::dialog_item(gone, 1004);
  }
  for (ws::Handle h : {ws::Handle{0}, gone, bar, ws::Handle{12345}}) {
    EXPECT_FALSE(ws::is_window(h));
    EXPECT_FALSE(ws::set_window_text(h, "x"));
    EXPECT_EQ(ws::send_message(h, ws::PBM_SETPOS, 5, 0), 0);
    EXPECT_FALSE(ws::post_message(h, ws::WM_CLOSE, 0, 0));
    EXPECT_EQ(ws::dialog_item(h, 1004), 0u);
    EXPECT_FALSE(ws::destroy_window(h));
  }
}

// Another thread's window cannot be destroyed; a sender waiting on a window
// that goes is let go.
TEST(WindowSystem, OnlyTheOwnerDestroysAndWaitingSendersAreReleased) {
  std::atomic<bool> in_handler{false};
  std::atomic<ws::Handle> dialog{0};
  std::thread owner([&] {
    const ws::Handle d = ws::create_dialog(
        kControls, std::size(kControls),
        [](ws::Handle, std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; });
    dialog = d;
    // Never serves its messages: only destroys the dialog when told.
    eventually([&] { return in_handler.load(); });
    ws::destroy_window(d);
  });
  ASSERT_TRUE(eventually([&] { return dialog.load() != 0; }));
  EXPECT_FALSE(ws::destroy_window(dialog));
  std::thread sender([&] {
    in_handler = true;
    EXPECT_EQ(ws::send_message(dialog, ws::WM_SETTEXT, 0, reinterpret_cast<std::intptr_t>("x")), 0);
  });
  sender.join();
  owner.join();
  EXPECT_FALSE(ws::is_window(dialog));
}

// The progress window needs a free place in the window table: without one
// the upload still runs to its end and gives its normal result.
TEST(WindowSystem, UploadRunsWithoutItsWindow) {
  std::vector<ws::Handle> taken;
  for (ws::Handle h; (h = ws::create_dialog(kControls, std::size(kControls), nullptr)) != 0;)
    taken.push_back(h);
  const std::string text(1000, 'q');
  TempFile file(text);
  const Outcome o = upload_and_collect(sendjisfile, file.name(), 1000);
  EXPECT_EQ(o.result, 1000);
  EXPECT_EQ(o.wire, text);
  EXPECT_EQ(tegamix::progresswnd.load(), 0u);
  for (ws::Handle h : taken) ws::destroy_window(h);
}

}  // namespace
}  // namespace tegamix_test
