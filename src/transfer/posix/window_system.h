// window_system.h -- a headless window system for the progress dialog on
// POSIX hosts.
//
// It keeps the contract the upload and its window rely on from the Windows
// user interface, and draws nothing itself:
// - a window belongs to the thread that made it; messages posted to it wait
//   in that thread's queue, and get_message hands them out one by one;
// - a message sent from another thread is handled by the owning thread while
//   it waits in get_message, and the sender waits until it has been handled;
//   a thread sending to its own window calls its procedure at once;
// - a dialog has a caption and controls, each with its identifier, class
//   and text; a progress bar has a range, a position kept within it, and two
//   colours;
// - operations on a handle that names no window, or a destroyed one, fail
//   without effect (handles are never reused);
// - keyboard input reaches a dialog through is_dialog_message: Esc presses
//   Cancel, Enter the default button; the close box (WM_SYSCOMMAND SC_CLOSE)
//   sends WM_CLOSE, which a dialog procedure that leaves it to the default
//   handling turns into Cancel.
// Message numbers and their arguments are those of the Windows interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfer/progress_state.h"

namespace tegamix::winsys {

using Handle = WindowHandle;

enum Message : std::uint32_t {
  WM_NULL = 0x0000,
  WM_SETTEXT = 0x000C,
  WM_CLOSE = 0x0010,
  WM_KEYDOWN = 0x0100,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  BM_CLICK = 0x00F5,
  PBM_SETRANGE = 0x0401,
  PBM_SETPOS = 0x0402,
  PBM_SETBARCOLOR = 0x0409,
  PBM_SETBKCOLOR = 0x2001,
};
inline constexpr std::uintptr_t SC_CLOSE = 0xF060;
inline constexpr std::uintptr_t VK_RETURN = 0x0D;
inline constexpr std::uintptr_t VK_ESCAPE = 0x1B;
inline constexpr std::uintptr_t BN_CLICKED = 0;

struct Msg {
  Handle window;
  std::uint32_t message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};

using DialogProc = std::intptr_t (*)(Handle, std::uint32_t, std::uintptr_t, std::intptr_t);

// One control of a dialog template.
struct ControlTemplate {
  int id;
  const char* class_name;  // "button", "static", "msctls_progress32"
  const char* text;
  bool default_button;
};

// Makes a dialog owned by the calling thread, with an empty caption and the
// given controls; 0 when the window table is full.
Handle create_dialog(const ControlTemplate* controls, std::size_t count, DialogProc proc) noexcept;
bool show_window(Handle window) noexcept;
// Only the owning thread destroys a window; its controls go with it.
bool destroy_window(Handle window) noexcept;
bool is_window(Handle window) noexcept;

// Waits for the next message posted to a window of the calling thread,
// handling sent messages meanwhile. False for a quit message (none is ever
// posted here).
bool get_message(Msg* msg) noexcept;
// Dialog keyboard input: true when msg was such input and has been handled.
bool is_dialog_message(Handle dialog, const Msg* msg) noexcept;
std::intptr_t dispatch_message(const Msg* msg) noexcept;

bool post_message(Handle window, std::uint32_t message, std::uintptr_t wparam,
                  std::intptr_t lparam) noexcept;
// 0 when the window is missing or was destroyed before handling it.
std::intptr_t send_message(Handle window, std::uint32_t message, std::uintptr_t wparam,
                           std::intptr_t lparam) noexcept;

Handle dialog_item(Handle dialog, int id) noexcept;
bool set_window_text(Handle window, const char* text) noexcept;

// Called on the owning thread after a message changed what the dialog shows,
// and once more (closing = true) when it is destroyed.
using Painter = void (*)(Handle dialog, bool closing);
void set_painter(Handle dialog, Painter painter) noexcept;

// What a dialog shows, read as a user reads a screen.
struct BarState {
  int low, high, position;
  std::uint32_t background, fill;
};
// Copies the window's text (at most size - 1 bytes and a NUL); false when
// there is no such window.
bool window_text(Handle window, char* text, std::size_t size) noexcept;
bool bar_state(Handle bar, BarState* state) noexcept;
// The visible top-level window whose caption is exactly `caption`, or 0.
Handle find_dialog(const char* caption) noexcept;

}  // namespace tegamix::winsys
