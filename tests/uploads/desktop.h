// desktop.h -- the tests' hands and eyes on the progress window.
//
// Everything a user does with the window (press Cancel, a key, the close
// box) and everything they see (the caption, the texts, the bar), done from
// a thread of the test through the platform's own window calls: the
// headless window system on POSIX, the real dialog under Windows. One
// backend per platform (posix/, win32/).
#pragma once

#include <cstdint>
#include <string>

namespace tegamix_test::desktop {

using Window = std::uintptr_t;

// Controls of the progress dialog.
inline constexpr int kCancel = 2;
inline constexpr int kFileLine = 1001;
inline constexpr int kDoneLine = 1002;
inline constexpr int kSizeLine = 1003;
inline constexpr int kBar = 1004;

// アップロード
inline const std::string kCaption = "\x83\x41\x83\x62\x83\x76\x83\x8D\x81\x5B\x83\x68";

// Makes what the host must provide available (the progress bar class on
// Windows). Called once by the test program.
void prepare();

// The shown progress window, or 0.
Window find_progress_window();
bool exists(Window w);
std::string caption(Window dialog);
std::string item_text(Window dialog, int id);

struct Bar {
  int low = -1, high = -1, position = -1;
  std::uint32_t background = 0, fill = 0;
  bool colours_known = false;  // the platform can report the colours
};
bool bar(Window dialog, Bar* state);

// What the user does; each goes to the window's thread as input does.
void click(Window dialog, int id);      // the mouse on a button
void press_key(Window dialog, int vk);  // a key, with the dialog active
void close_box(Window dialog);          // the close box of the title bar
void command(Window dialog, int id);    // a WM_COMMAND from any control

inline constexpr int kEscape = 0x1B;
inline constexpr int kEnter = 0x0D;

// Internal knobs the tests may turn where the library under test exposes
// them (false where it does not): the wait of every socket call, and the
// pause before the window closes.
bool set_wait_milliseconds(int ms);
bool set_closing_pause(int ms);

// Keeps a socket's buffers to about `bytes` each way (the system may double
// it), so that little data is in flight between the upload and the server.
void limit_buffers(std::intptr_t socket, int bytes);

// Saves a picture of the window as a PNG file; false where there is no
// screen.
bool screenshot(Window w, const std::string& path);

}  // namespace tegamix_test::desktop
