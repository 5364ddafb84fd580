// progress_window_win32.cpp -- the progress dialog (resource 101 of
// tegamix.dll): its thread, its procedure, and the upload's operations on it.
// windows.h first: the other platform headers build on it.
#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <process.h>
// clang-format on

#include "transfer/progress_window.h"

namespace tegamix {
namespace {

// The message record of the dialog's loop: module storage, since only one
// progress window runs at a time.
MSG progressmsg;

HWND as_window(WindowHandle h) noexcept { return reinterpret_cast<HWND>(h); }

// How long the upload waits for the window's thread to end once it has
// asked the window to close; the thread is then left to itself.
constexpr DWORD kEndWait = 5000;

}  // namespace

// Clears progressactive for WM_CLOSE and for every WM_COMMAND; everything
// is left to the default dialog handling, and the window is never destroyed
// here.
INT_PTR CALLBACK progressproc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE || message == WM_COMMAND) progressactive.store(0);
  return FALSE;
}

// Makes and shows the dialog, serves its messages while progressactive is
// set, then destroys it. The argument is the event that tells the upload
// progresswnd is set.
unsigned __stdcall progressthread(void* published) {
  const HWND dialog = CreateDialogParamA(GetModuleHandleA("tegamix.dll"), MAKEINTRESOURCEA(101),
                                         nullptr, progressproc, 0);
  progresswnd.store(reinterpret_cast<WindowHandle>(dialog));
  SetEvent(static_cast<HANDLE>(published));
  // Without a window nothing would ever post to this thread.
  if (!dialog) return 0;
  ShowWindow(dialog, SW_SHOW);
  while (progressactive.load() != 0) {
    if (GetMessageA(&progressmsg, nullptr, 0, 0) == 0) break;
    if (!IsDialogMessageA(dialog, &progressmsg)) {
      TranslateMessage(&progressmsg);
      DispatchMessageA(&progressmsg);
    }
  }
  DestroyWindow(dialog);
  return 0;
}

namespace progress {

WindowThread start_window_thread() noexcept {
  const HANDLE published = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!published) return {};
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, progressthread, published, 0, nullptr);
  if (thread == 0) {
    CloseHandle(published);
    return {};
  }
  return WindowThread{thread, reinterpret_cast<std::uintptr_t>(published)};
}

void wait_until_published(const WindowThread& thread) noexcept {
  if (thread.handle == 0) return;
  const HANDLE either[] = {reinterpret_cast<HANDLE>(thread.ready),
                           reinterpret_cast<HANDLE>(thread.handle)};
  WaitForMultipleObjects(2, either, FALSE, INFINITE);
}

void close_and_end(WindowThread& thread, WindowHandle dialog) noexcept {
  if (thread.handle == 0) return;
  const HANDLE h = reinterpret_cast<HANDLE>(thread.handle);
  // A thread that has ended took its window with it, and the handle may
  // name another window by now.
  if (dialog && WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
    // The close is handled inside the thread's GetMessageA, which then goes
    // on waiting; the posted message ends that wait, and the loop sees the
    // cleared flag.
    SendMessageA(as_window(dialog), WM_CLOSE, 0, 0);
    PostMessageA(as_window(dialog), WM_NULL, 0, 0);
  }
  WaitForSingleObject(h, kEndWait);
  CloseHandle(h);
  CloseHandle(reinterpret_cast<HANDLE>(thread.ready));
  thread = {};
}

bool set_caption(WindowHandle window, const char* text) noexcept {
  return window && SetWindowTextA(as_window(window), text);
}

bool set_item_text(WindowHandle dialog, int id, const char* text) noexcept {
  const HWND control = dialog ? GetDlgItem(as_window(dialog), id) : nullptr;
  return control && SetWindowTextA(control, text);
}

WindowHandle item(WindowHandle dialog, int id) noexcept {
  return dialog ? reinterpret_cast<WindowHandle>(GetDlgItem(as_window(dialog), id)) : 0;
}

void bar_set_range(WindowHandle bar, int low, int high) noexcept {
  if (bar) SendMessageA(as_window(bar), PBM_SETRANGE, 0, MAKELPARAM(low, high));
}

void bar_set_colours(WindowHandle bar, std::uint32_t background, std::uint32_t fill) noexcept {
  if (!bar) return;
  SendMessageA(as_window(bar), PBM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
  SendMessageA(as_window(bar), PBM_SETBARCOLOR, 0, static_cast<LPARAM>(fill));
}

void bar_set_position(WindowHandle bar, int position) noexcept {
  if (bar) SendMessageA(as_window(bar), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void pause_milliseconds(int milliseconds) noexcept { Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace progress
}  // namespace tegamix
