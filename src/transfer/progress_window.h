// progress_window.h -- what an upload needs from the progress window.
//
// The window lives on a thread of its own (progressthread, in the platform's
// backend); the upload, on the caller's thread, opens it, sets its texts and
// bar, and closes it. Every operation on a window that is missing or already
// destroyed fails without effect, so an upload runs the same whether or not
// the window could be made. Calls on the window from the upload's thread are
// carried out by the window's thread, and return once it has handled them.
#pragma once

#include <cstdint>

#include "transfer/progress_state.h"

namespace tegamix::progress {

// Controls of the progress dialog.
inline constexpr int kCancelButton = 2;
inline constexpr int kFileLine = 1001;
inline constexpr int kDoneLine = 1002;
inline constexpr int kSizeLine = 1003;
inline constexpr int kBar = 1004;

// The window's thread, as the upload holds it.
struct WindowThread {
  std::uintptr_t handle = 0;  // 0: the thread could not be started
  std::uintptr_t ready = 0;   // what the thread signals once progresswnd is set
};

// Starts progressthread, which makes and shows the dialog and publishes it in
// progresswnd. progressactive must already be 1.
WindowThread start_window_thread() noexcept;

// Returns once the thread has set progresswnd (to the dialog, or to 0 when
// the dialog could not be made) or has ended.
void wait_until_published(const WindowThread& thread) noexcept;

// Asks the dialog to close (WM_CLOSE, handled before this returns), wakes its
// thread's loop so that it sees progressactive cleared, waits for the thread
// to end and releases it. A thread that has already ended, because the user
// closed the window, is only released.
void close_and_end(WindowThread& thread, WindowHandle dialog) noexcept;

bool set_caption(WindowHandle window, const char* text) noexcept;
bool set_item_text(WindowHandle dialog, int item, const char* text) noexcept;
WindowHandle item(WindowHandle dialog, int item) noexcept;

// The progress bar: range, colours (0x00BBGGRR) and position.
void bar_set_range(WindowHandle bar, int low, int high) noexcept;
void bar_set_colours(WindowHandle bar, std::uint32_t background, std::uint32_t fill) noexcept;
void bar_set_position(WindowHandle bar, int position) noexcept;

void pause_milliseconds(int milliseconds) noexcept;

}  // namespace tegamix::progress
