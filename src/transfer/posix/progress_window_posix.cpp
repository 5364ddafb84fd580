// progress_window_posix.cpp -- the progress dialog on the headless window
// system: its thread, its procedure, and the upload's operations on it.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "transfer/posix/status_line.h"
#include "transfer/posix/window_system.h"
#include "transfer/progress_window.h"

namespace tegamix {
namespace {

using winsys::Handle;

// Dialog 101: the same controls, identifiers and initial texts as the
// Windows resource. Cancel is the default button, so Enter presses it.
constexpr winsys::ControlTemplate kDialog101[] = {
    {progress::kCancelButton, "button", "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B",  // キャンセル
     true},
    {progress::kFileLine, "static", "", false},
    {progress::kDoneLine, "static", "", false},
    {progress::kSizeLine, "static", "", false},
    {progress::kBar, "msctls_progress32", "Progress1", false},
};

// The handshake of one upload (one at a time): set when progresswnd has
// been published.
struct Handshake {
  std::mutex lock;
  std::condition_variable changed;
  bool published = false;
};
Handshake& handshake() {
  static Handshake h;
  return h;
}

void publish(WindowHandle dialog) {
  Handshake& h = handshake();
  std::lock_guard<std::mutex> held(h.lock);
  progresswnd.store(dialog);
  h.published = true;
  h.changed.notify_all();
}

}  // namespace

// Clears progressactive for WM_CLOSE and for every WM_COMMAND; everything
// is left to the default handling, and the window is never destroyed here.
std::intptr_t progressproc(Handle, std::uint32_t message, std::uintptr_t, std::intptr_t) {
  if (message == winsys::WM_CLOSE || message == winsys::WM_COMMAND) progressactive.store(0);
  return 0;
}

// Makes and shows the dialog, serves its messages while progressactive is
// set, then destroys it.
void* progressthread(void*) {
  const Handle dialog = winsys::create_dialog(kDialog101, std::size(kDialog101), progressproc);
  publish(dialog);
  // Without a window nothing would ever post to this thread.
  if (dialog == 0) return nullptr;
  winsys::show_window(dialog);
  if (status_line::wanted()) winsys::set_painter(dialog, status_line::paint);
  winsys::Msg msg;
  while (progressactive.load() != 0) {
    if (!winsys::get_message(&msg)) break;
    if (!winsys::is_dialog_message(dialog, &msg)) winsys::dispatch_message(&msg);
  }
  winsys::destroy_window(dialog);
  return nullptr;
}

namespace progress {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

WindowThread start_window_thread() noexcept {
  {
    std::lock_guard<std::mutex> held(handshake().lock);
    handshake().published = false;
  }
  pthread_t thread;
  if (pthread_create(&thread, nullptr, progressthread, nullptr) != 0) return {};
  return WindowThread{static_cast<std::uintptr_t>(thread), 1};
}

void wait_until_published(const WindowThread& thread) noexcept {
  if (thread.handle == 0) return;
  Handshake& h = handshake();
  std::unique_lock<std::mutex> held(h.lock);
  h.changed.wait(held, [&h] { return h.published; });
}

void close_and_end(WindowThread& thread, WindowHandle dialog) noexcept {
  if (thread.handle == 0) return;
  // The close is handled inside the thread's wait for a message; the posted
  // message then ends that wait, and the loop sees the cleared flag.
  winsys::send_message(dialog, winsys::WM_CLOSE, 0, 0);
  winsys::post_message(dialog, winsys::WM_NULL, 0, 0);
  pthread_join(static_cast<pthread_t>(thread.handle), nullptr);
  thread = {};
}

bool set_caption(WindowHandle window, const char* text) noexcept {
  return winsys::set_window_text(window, text);
}

bool set_item_text(WindowHandle dialog, int id, const char* text) noexcept {
  return winsys::set_window_text(winsys::dialog_item(dialog, id), text);
}

WindowHandle item(WindowHandle dialog, int id) noexcept { return winsys::dialog_item(dialog, id); }

void bar_set_range(WindowHandle bar, int low, int high) noexcept {
  winsys::send_message(bar, winsys::PBM_SETRANGE, 0,
                       static_cast<std::intptr_t>((low & 0xFFFF) | (high & 0xFFFF) << 16));
}

void bar_set_colours(WindowHandle bar, std::uint32_t background, std::uint32_t fill) noexcept {
  winsys::send_message(bar, winsys::PBM_SETBKCOLOR, 0, static_cast<std::intptr_t>(background));
  winsys::send_message(bar, winsys::PBM_SETBARCOLOR, 0, static_cast<std::intptr_t>(fill));
}

void bar_set_position(WindowHandle bar, int position) noexcept {
  winsys::send_message(bar, winsys::PBM_SETPOS, static_cast<std::uintptr_t>(position), 0);
}

void pause_milliseconds(int milliseconds) noexcept {
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace progress
}  // namespace tegamix
