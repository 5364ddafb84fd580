// stop_signals.cpp (Windows) -- Ctrl-C, Ctrl-Break and the console closing
// set a flag and an event; the second Ctrl-C or Ctrl-Break ends the tool.
#include <windows.h>

#include <atomic>

#include "stop_signals.h"

namespace cli {
namespace {

std::atomic<bool> asked{false};
HANDLE wake = nullptr;

BOOL WINAPI on_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // The second: the default handler, which ends the process.
  if (asked.exchange(true) && event != CTRL_CLOSE_EVENT) return FALSE;
  if (wake) SetEvent(wake);
  return TRUE;
}

}  // namespace

void catch_stop_signals() {
  if (!wake) wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_stop, TRUE);
}

bool stop_requested() { return asked.load(); }

bool wait_unless_stopped(std::chrono::milliseconds time) {
  if (asked.load()) return true;
  const auto ms = time.count() < 0 ? 0 : time.count() > 0x7FFFFFFE ? 0x7FFFFFFE : time.count();
  if (wake)
    WaitForSingleObject(wake, static_cast<DWORD>(ms));
  else
    Sleep(static_cast<DWORD>(ms));
  return asked.load();
}

}  // namespace cli
