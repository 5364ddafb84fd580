// progress_display.h -- what the command does so that an upload's progress
// window is seen: the terminal status line on POSIX, the dialog's control
// classes on Windows.
#pragma once

void show_upload_progress();
