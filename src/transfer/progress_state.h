// progress_state.h -- the variables an upload and its progress window share.
#pragma once

#include <atomic>
#include <cstdint>

namespace tegamix {

// A window of the platform's window system, as an integer (0: none).
using WindowHandle = std::uintptr_t;

// The progress window of the upload that runs (one at a time). The upload
// sets progressactive to 1 before the window's thread starts; the window
// clears it when the user cancels or the window is closed. progresswnd is
// the dialog, published by the window's thread; progressbar its bar, found
// by the upload.
extern std::atomic<std::int32_t> progressactive;
extern std::atomic<WindowHandle> progresswnd;
extern std::atomic<WindowHandle> progressbar;

}  // namespace tegamix
