#include "progress_display.h"

#include <cstdlib>

// The library draws its progress window as a status line on standard error
// when asked to and when that is a terminal.
void show_upload_progress() { ::setenv("TEGAMIX_PROGRESS", "stderr", 1); }
