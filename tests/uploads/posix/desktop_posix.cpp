// desktop_posix.cpp -- the tests' hands and eyes on the headless window
// system.
#include <sys/socket.h>

#include "net/io_timeout.h"
#include "transfer/posix/window_system.h"
#include "transfer/upload.h"
#include "uploads/desktop.h"

namespace tegamix_test::desktop {

namespace ws = tegamix::winsys;

// Nothing to register here: the headless dialogs take a progress bar control without a class from
// the host.
void prepare() {}

Window find_progress_window() { return ws::find_dialog(kCaption.c_str()); }

bool exists(Window w) { return ws::is_window(w); }

// A failed read gives "", the same as an empty text; wait_for_window counts both as not ready yet.
std::string caption(Window dialog) {
  char text[512];
  return ws::window_text(dialog, text, sizeof text) ? text : "";
}

std::string item_text(Window dialog, int id) { return caption(ws::dialog_item(dialog, id)); }

// On false, *state is left as it was, so a fresh Bar keeps its -1 values.
bool bar(Window dialog, Bar* state) {
  ws::BarState b;
  if (!ws::bar_state(ws::dialog_item(dialog, kBar), &b)) return false;
  *state = Bar{b.low, b.high, b.position, b.background, b.fill, true};
  return true;
}

// Posted to the button itself, not the dialog, and not waited for: callers poll for the effect.
void click(Window dialog, int id) {
  ws::post_message(ws::dialog_item(dialog, id), ws::BM_CLICK, 0, 0);
}

// Goes to the dialog, whose message loop turns Esc and Enter into command 2 through
// is_dialog_message.
void press_key(Window dialog, int vk) {
  ws::post_message(dialog, ws::WM_KEYDOWN, static_cast<std::uintptr_t>(vk), 0);
}

void close_box(Window dialog) { ws::post_message(dialog, ws::WM_SYSCOMMAND, ws::SC_CLOSE, 0); }

// The id alone leaves the high word 0, which is BN_CLICKED.
void command(Window dialog, int id) {
  ws::post_message(dialog, ws::WM_COMMAND, static_cast<std::uintptr_t>(id), 0);
}

bool set_wait_milliseconds(int ms) {
  tegamix::net::testing::set_wait_milliseconds(ms);
  return true;
}

// True also makes the race tests run 10 rounds instead of 3.
bool set_closing_pause(int ms) {
  tegamix::testing::set_closing_pause(ms);
  return true;
}

void limit_buffers(std::intptr_t socket, int bytes) {
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool screenshot(Window, const std::string&) { return false; }

}  // namespace tegamix_test::desktop
