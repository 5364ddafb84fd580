// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "progress_display.h"

// The library's dialog needs the progress bar class, which the host provides.
void show_upload_progress() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
}
