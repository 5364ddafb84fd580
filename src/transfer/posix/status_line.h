// status_line.h -- the progress dialog drawn as one line on a terminal.
//
// When the host sets TEGAMIX_PROGRESS=stderr and standard error is a
// terminal, the dialog's thread draws the dialog there after every change:
// the file line, the bytes so far, the size and the bar. The line is cleared
// when the dialog is destroyed.
#pragma once

#include "transfer/progress_state.h"

namespace tegamix::status_line {

bool wanted() noexcept;
void paint(WindowHandle dialog, bool closing) noexcept;

}  // namespace tegamix::status_line
