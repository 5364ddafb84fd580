// window_system.cpp -- the headless window system: a fixed table of windows,
// one queue of posted messages, and the sent messages waiting for their
// owners, all under one lock. Procedures and painters run without it.
#include "transfer/posix/window_system.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace tegamix::winsys {
namespace {

// Gives each window to the thread that created it and runs its messages there. A post is queued
// with its owner and returns at once; a send from another thread links a request into a list and
// sleeps until the owner has served it. Owners serve requests inside get_message, or while they
// wait in a send of their own. Both kinds of message end in handle(), which tries the dialog's
// procedure, then the default handling, then the painter. Creating, showing and reading windows
// goes straight to the table under the lock, without a message.
enum class Kind : std::uint8_t { free, dialog, button, label, bar };

constexpr std::size_t kTextRoom = 512;
constexpr std::uint32_t kDefaultColour = 0xFF000000u;  // CLR_DEFAULT

struct Window {
  Handle handle = 0;
  Kind kind = Kind::free;
  Handle parent = 0;
  int id = 0;
  bool visible = false;
  bool default_button = false;
  // The creating thread. Its messages are handled there, and destroy_window refuses a call from
  // another thread.
  std::thread::id owner;
  DialogProc proc = nullptr;
  Painter painter = nullptr;
  char text[kTextRoom] = {};
  BarState bar{0, 100, 0, kDefaultColour, kDefaultColour};
};

// A sent message, on its sender's stack until its owner has handled it.
struct Request {
  Msg msg;
  std::thread::id owner;
  bool done = false;
  std::intptr_t result = 0;
  Request* next = nullptr;
};

struct Posted {
  // Copied from the window when posting, so get_message can pick out its thread's messages without
  // looking up windows.
  std::thread::id owner;
  Msg msg;
};

constexpr std::size_t kWindows = 64;
constexpr std::size_t kQueue = 256;

struct System {
  std::mutex lock;
  // One condition serves posts, sends, finished requests and destroyed windows, so wakers use
  // notify_all and each waiter checks again for what it needs.
  std::condition_variable changed;
  Window windows[kWindows];
  Posted queue[kQueue];
  std::size_t queued = 0;
  Request* requests = nullptr;
  // Counts up even when a slot is used again, so an old handle finds nothing instead of the slot's
  // new window.
  Handle next_handle = 0x10000;
};

System& sys() {
  static System s;
  return s;
}

Window* find(System& s, Handle h) {
  // Free slots have handle 0, so looking for 0 would return one of them. Callers hold the lock,
  // and the pointer is good only while they keep it.
  if (h == 0) return nullptr;
  for (Window& w : s.windows)
    if (w.handle == h) return &w;
  return nullptr;
}

Window* allocate(System& s) {
  for (Window& w : s.windows)
    if (w.kind == Kind::free) {
      // The slot still counts as free on return; the caller must set kind before the next
      // allocate, or it gets the same slot again.
      w = Window{};
      w.handle = s.next_handle++;
      return &w;
    }
  return nullptr;
}

Kind kind_of(const char* class_name) {
  if (std::strcmp(class_name, "button") == 0) return Kind::button;
  if (std::strcmp(class_name, "msctls_progress32") == 0) return Kind::bar;
  return Kind::label;
}

void copy_text(char* to, const char* from) {
  // Null gives an empty text; a longer one is cut to 511 bytes and the NUL.
  std::size_t n = from ? std::strlen(from) : 0;
  if (n >= kTextRoom) n = kTextRoom - 1;
  std::memcpy(to, from ? from : "", n);
  to[n] = '\0';
}

constexpr std::uintptr_t command_wparam(int id, std::uintptr_t code) {
  // The identifier goes in the low 16 bits and the code above it: id 5 with code 1 gives 0x10005.
  return static_cast<std::uintptr_t>(id & 0xFFFF) | code << 16;
}

// The default handling of a message that a window's procedure left alone,
// on the owning thread. Sets *changed when what the dialog shows changed.
std::intptr_t default_handling(Handle h, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam, bool* changed) {
  System& s = sys();
  std::unique_lock<std::mutex> held(s.lock);
  Window* w = find(s, h);
  if (!w) return 0;
  switch (message) {
    case WM_SETTEXT:
      copy_text(w->text, reinterpret_cast<const char*>(lparam));
      *changed = true;
      return 1;
    case WM_SYSCOMMAND:
      if (w->kind == Kind::dialog && (wparam & 0xFFF0) == SC_CLOSE) {
        // send_message takes the same lock, which is not recursive, so it has to be released
        // before each send in this function.
        held.unlock();
        send_message(h, WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_CLOSE:
      // A dialog closed by the user is cancelled, when it has a Cancel button.
      if (w->kind == Kind::dialog) {
        for (const Window& c : s.windows)
          if (c.kind == Kind::button && c.parent == h && c.id == 2) {
            const Handle cancel = c.handle;
            held.unlock();
            send_message(h, WM_COMMAND, command_wparam(2, BN_CLICKED),
                         static_cast<std::intptr_t>(cancel));
            // The lock is gone, so the loop must not go on reading the table.
            break;
          }
      }
      return 0;
    case BM_CLICK:
      if (w->kind == Kind::button) {
        const Handle parent = w->parent;
        const int id = w->id;
        held.unlock();
        send_message(parent, WM_COMMAND, command_wparam(id, BN_CLICKED),
                     static_cast<std::intptr_t>(h));
      }
      return 0;
    default:
      break;
  }
  if (w->kind != Kind::bar) return 0;
  BarState& b = w->bar;
  std::intptr_t previous = 0;
  switch (message) {
    case PBM_SETRANGE:
      // Low end in the low 16 bits, high end above, as in lparam: 0 to 100 is 0x640000. The
      // position is then pulled into the new range.
      previous = (b.low & 0xFFFF) | (b.high & 0xFFFF) << 16;
      b.low = static_cast<int>(lparam & 0xFFFF);
      b.high = static_cast<int>((lparam >> 16) & 0xFFFF);
      if (b.position < b.low) b.position = b.low;
      if (b.position > b.high) b.position = b.high;
      break;
    case PBM_SETPOS: {
      previous = b.position;
      // Going through the signed type keeps a negative position negative, so it is raised to low;
      // 120 in a range of 0 to 100 becomes 100.
      int p = static_cast<int>(static_cast<std::intptr_t>(wparam));
      if (p < b.low) p = b.low;
      if (p > b.high) p = b.high;
      b.position = p;
      break;
    }
    case PBM_SETBARCOLOR:
      previous = static_cast<std::intptr_t>(b.fill);
      b.fill = static_cast<std::uint32_t>(lparam);
      break;
    case PBM_SETBKCOLOR:
      previous = static_cast<std::intptr_t>(b.background);
      b.background = static_cast<std::uint32_t>(lparam);
      break;
    default:
      // Leaves before *changed is set, so an unknown message causes no repaint.
      return 0;
  }
  *changed = true;
  return previous;
}

// Handles one message on the owning thread: the dialog's procedure first,
// then the default handling; the dialog's painter after a visible change.
std::intptr_t handle(const Msg& m) {
  System& s = sys();
  DialogProc proc = nullptr;
  Handle dialog = 0;
  {
    // What is needed is copied out under the lock, because the procedure may call back into
    // functions that take it.
    std::lock_guard<std::mutex> held(s.lock);
    const Window* w = find(s, m.window);
    if (!w) return 0;
    if (w->kind == Kind::dialog) proc = w->proc;
    dialog = w->kind == Kind::dialog ? w->handle : w->parent;
  }
  if (proc) {
    const std::intptr_t r = proc(m.window, m.message, m.wparam, m.lparam);
    // A result other than 0 means fully handled: the default handling and the painter are both
    // skipped.
    if (r) return r;
  }
  bool changed = false;
  const std::intptr_t r = default_handling(m.window, m.message, m.wparam, m.lparam, &changed);
  if (changed) {
    Painter painter = nullptr;
    {
      std::lock_guard<std::mutex> held(s.lock);
      // Looked up again, since the dialog may have been destroyed while the message was handled.
      if (const Window* d = find(s, dialog)) painter = d->painter;
    }
    if (painter) painter(dialog, false);
  }
  return r;
}

// Takes a request sent to a window of the calling thread, if any.
Request* take_request(System& s) {
  const std::thread::id me = std::this_thread::get_id();
  for (Request** r = &s.requests; *r; r = &(*r)->next)
    if ((*r)->owner == me) {
      // Unlinked under the lock, so destroy_window can no longer find and release it; whoever
      // takes a request must finish it through serve. Senders link at the head, so the newest
      // comes first.
      Request* got = *r;
      *r = got->next;
      return got;
    }
  return nullptr;
}

// Handles a request with the lock released, then reports it done.
void serve(System& s, std::unique_lock<std::mutex>& held, Request* r) {
  held.unlock();
  const std::intptr_t result = handle(r->msg);
  held.lock();
  r->result = result;
  // The request lies on the sender's stack and may vanish once done is set and the lock released,
  // so it must not be touched after that.
  r->done = true;
  s.changed.notify_all();
}

}  // namespace

Handle create_dialog(const ControlTemplate* controls, std::size_t count, DialogProc proc) noexcept {
  System& s = sys();
  std::lock_guard<std::mutex> held(s.lock);
  // Counting free slots first means no allocate below can fail and no half-built dialog is left
  // behind: five controls need six slots.
  std::size_t room = 0;
  for (const Window& w : s.windows) room += w.kind == Kind::free;
  if (room < count + 1) return 0;
  Window* d = allocate(s);
  d->kind = Kind::dialog;
  d->owner = std::this_thread::get_id();
  d->proc = proc;
  for (std::size_t i = 0; i < count; ++i) {
    Window* c = allocate(s);
    c->kind = kind_of(controls[i].class_name);
    c->parent = d->handle;
    c->id = controls[i].id;
    c->owner = d->owner;
    c->visible = true;
    c->default_button = controls[i].default_button;
    copy_text(c->text, controls[i].text);
  }
  return d->handle;
}

bool show_window(Handle window) noexcept {
  System& s = sys();
  std::lock_guard<std::mutex> held(s.lock);
  Window* w = find(s, window);
  if (!w) return false;
  // Sets the flag that find_dialog looks at; it sends no message and calls no painter.
  w->visible = true;
  return true;
}

bool is_window(Handle window) noexcept {
  System& s = sys();
  std::lock_guard<std::mutex> held(s.lock);
  return find(s, window) != nullptr;
}

bool destroy_window(Handle window) noexcept {
  System& s = sys();
  Painter painter = nullptr;
  {
    std::lock_guard<std::mutex> held(s.lock);
    Window* w = find(s, window);
    if (!w || w->owner != std::this_thread::get_id()) return false;
    if (w->kind == Kind::dialog) painter = w->painter;
  }
  // Runs before the slots are cleared, so the painter can still read the dialog, and without the
  // lock, which such reads take.
  if (painter) painter(window, true);
  std::lock_guard<std::mutex> held(s.lock);
  for (Window& w : s.windows)
    if (w.handle == window || (w.parent == window && w.kind != Kind::free)) {
      // Saved because clearing the slot zeroes the handle that requests and posted messages are
      // matched against.
      const Handle gone = w.handle;
      w = Window{};
      // Whoever waits on a message to it is released, with nothing handled.
      for (Request** r = &s.requests; *r;) {
        if ((*r)->msg.window == gone) {
          (*r)->done = true;
          *r = (*r)->next;
        } else {
          r = &(*r)->next;
        }
      }
      // Closes the gaps in place and keeps the remaining messages in the order they were posted.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < s.queued; ++i)
        if (s.queue[i].msg.window != gone) s.queue[kept++] = s.queue[i];
      s.queued = kept;
    }
  s.changed.notify_all();
  return true;
}

bool get_message(Msg* msg) noexcept {
  System& s = sys();
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> held(s.lock);
  for (;;) {
    // Sent messages are served here without returning. A caller whose loop tests a flag that a
    // sent message clears therefore also needs a posted message to get out of this call.
    if (Request* r = take_request(s)) {
      serve(s, held, r);
      continue;
    }
    for (std::size_t i = 0; i < s.queued; ++i)
      if (s.queue[i].owner == me) {
        *msg = s.queue[i].msg;
        for (std::size_t j = i + 1; j < s.queued; ++j) s.queue[j - 1] = s.queue[j];
        --s.queued;
        return true;
      }
    s.changed.wait(held);
  }
}

bool is_dialog_message(Handle dialog, const Msg* msg) noexcept {
  if (msg->message != WM_KEYDOWN) return false;
  System& s = sys();
  Handle target = 0;
  int id = 0;
  {
    std::lock_guard<std::mutex> held(s.lock);
    const Window* w = find(s, msg->window);
    if (!w || (w->handle != dialog && w->parent != dialog)) return false;
    // Escape looks for the button with identifier 2; other keys look for the default button,
    // though only Return goes on to press it.
    const int wanted = msg->wparam == VK_ESCAPE ? 2 : -1;
    for (const Window& c : s.windows)
      if (c.kind == Kind::button && c.parent == dialog &&
          (wanted == -1 ? c.default_button : c.id == wanted)) {
        target = c.handle;
        id = c.id;
      }
  }
  // Other keys (Tab, arrows) would move the focus; there is none to move.
  if ((msg->wparam == VK_ESCAPE || msg->wparam == VK_RETURN) && target)
    send_message(dialog, WM_COMMAND, command_wparam(id, BN_CLICKED),
                 static_cast<std::intptr_t>(target));
  // Key presses for this dialog count as consumed even when no button was pressed, so the caller
  // must not dispatch them.
  return true;
}

std::intptr_t dispatch_message(const Msg* msg) noexcept { return handle(*msg); }

bool post_message(Handle window, std::uint32_t message, std::uintptr_t wparam,
                  std::intptr_t lparam) noexcept {
  System& s = sys();
  std::lock_guard<std::mutex> held(s.lock);
  const Window* w = find(s, window);
  // Fails when the window is gone or 256 messages are already waiting; nothing is overwritten.
  if (!w || s.queued == kQueue) return false;
  s.queue[s.queued++] = Posted{w->owner, Msg{window, message, wparam, lparam}};
  s.changed.notify_all();
  return true;
}

std::intptr_t send_message(Handle window, std::uint32_t message, std::uintptr_t wparam,
                           std::intptr_t lparam) noexcept {
  System& s = sys();
  std::unique_lock<std::mutex> held(s.lock);
  const Window* w = find(s, window);
  if (!w) return 0;
  const Msg msg{window, message, wparam, lparam};
  // A thread waiting for itself would never wake, so a send to its own window is a direct call,
  // which may nest inside another handler.
  if (w->owner == std::this_thread::get_id()) {
    held.unlock();
    return handle(msg);
  }
  Request request{msg, w->owner};
  request.next = s.requests;
  s.requests = &request;
  s.changed.notify_all();
  // Ends when the owner has served the request or destroyed the window, the latter with result 0.
  // The owner must therefore keep taking messages until it destroys its windows.
  while (!request.done) {
    // Messages sent to this thread's own windows meanwhile are handled, so
    // that two threads sending to each other do not wait for ever.
    if (Request* r = take_request(s)) {
      serve(s, held, r);
      continue;
    }
    s.changed.wait(held);
  }
  return request.result;
}

Handle dialog_item(Handle dialog, int id) noexcept {
  System& s = sys();
  std::lock_guard<std::mutex> held(s.lock);
  if (!find(s, dialog)) return 0;
  for (const Window& c : s.windows)
    if (c.kind != Kind::free && c.parent == dialog && c.id == id) return c.handle;
  return 0;
}

bool set_window_text(Handle window, const char* text) noexcept {
  // The text goes as a message so that the owner stores it and repaints; text stays valid because
  // the send waits. The second check catches a window destroyed meanwhile.
  if (!is_window(window)) return false;
  send_message(window, WM_SETTEXT, 0, reinterpret_cast<std::intptr_t>(text));
  return is_window(window);
}

void set_painter(Handle dialog, Painter painter) noexcept {
  System& s = sys();
  std::lock_guard<std::mutex> held(s.lock);
  // Nothing is drawn yet; the first painting comes with the next visible change.
  if (Window* w = find(s, dialog)) w->painter = painter;
}

bool window_text(Handle window, char* text, std::size_t size) noexcept {
  System& s = sys();
  std::lock_guard<std::mutex> held(s.lock);
  const Window* w = find(s, window);
  if (!w || size == 0) return false;
  // Read straight from the table, so a painter or another thread need not wait for the owner. Text
  // that does not fit is cut to size - 1 bytes.
  std::size_t n = std::strlen(w->text);
  if (n >= size) n = size - 1;
  std::memcpy(text, w->text, n);
  text[n] = '\0';
  return true;
}

bool bar_state(Handle bar, BarState* state) noexcept {
  System& s = sys();
  std::lock_guard<std::mutex> held(s.lock);
  const Window* w = find(s, bar);
  if (!w || w->kind != Kind::bar) return false;
  *state = w->bar;
  return true;
}

Handle find_dialog(const char* caption) noexcept {
  System& s = sys();
  std::lock_guard<std::mutex> held(s.lock);
  // Dialogs not yet shown are passed over, and the caption must match byte for byte.
  for (const Window& w : s.windows)
    if (w.kind == Kind::dialog && w.visible && std::strcmp(w.text, caption) == 0) return w.handle;
  return 0;
}

}  // namespace tegamix::winsys
