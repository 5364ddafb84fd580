// status_line.cpp -- the progress dialog as one status line on standard error.
#include "transfer/posix/status_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charset/codepage.h"
#include "transfer/posix/window_system.h"
#include "transfer/progress_window.h"

namespace tegamix::status_line {
namespace {

// Once wanted() has said yes, the dialog's thread installs paint() as the dialog's painter; the
// window system then calls it after a visible change and once more before the dialog is destroyed.
// Each call reads the three texts and the bar afresh, converts the texts to UTF-8 and rewrites the
// whole line, so nothing is kept between calls.
constexpr int kBarCells = 20;
constexpr std::size_t kTextRoom = 128;

// The text of a control, in UTF-8 for the terminal.
void item_utf8(WindowHandle dialog, int id, char* out) {
  // out comes without a size and must have kTextRoom * 3 + 1 bytes: a half-width katakana takes
  // one byte in Shift_JIS but three in UTF-8.
  char text[kTextRoom];
  if (!winsys::window_text(winsys::dialog_item(dialog, id), text, sizeof text)) text[0] = '\0';
  const std::size_t n = std::strlen(text);
  if (codepage::shift_to_utf8(as_bytes(text), n, as_bytes(out)) == failed) out[0] = '\0';
}

void write_all(const char* text, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(STDERR_FILENO, text, n);
    if (put <= 0) return;
    text += put;
    n -= static_cast<std::size_t>(put);
  }
}

}  // namespace

bool wanted() noexcept {
  const char* v = std::getenv("TEGAMIX_PROGRESS");
  return v && std::strcmp(v, "stderr") == 0 && ::isatty(STDERR_FILENO) == 1;
}

void paint(WindowHandle dialog, bool closing) noexcept {
  if (closing) {
    write_all("\r\033[K", 4);
    return;
  }
  char file[kTextRoom * 3 + 1], done[kTextRoom * 3 + 1], size[kTextRoom * 3 + 1];
  item_utf8(dialog, progress::kFileLine, file);
  item_utf8(dialog, progress::kDoneLine, done);
  item_utf8(dialog, progress::kSizeLine, size);
  winsys::BarState bar{};
  winsys::bar_state(winsys::dialog_item(dialog, progress::kBar), &bar);
  // An empty range counts as 1, which avoids a division by zero. Position 37 in 0 to 100 fills 37
  // * 20 / 100 = 7 cells.
  const int span = bar.high > bar.low ? bar.high - bar.low : 1;
  const int filled = (bar.position - bar.low) * kBarCells / span;
  char cells[kBarCells + 1];
  for (int i = 0; i < kBarCells; ++i) cells[i] = i < filled ? '#' : '.';
  cells[kBarCells] = '\0';
  char line[sizeof file + sizeof done + sizeof size + 64];
  const int n = std::snprintf(line, sizeof line, "\r\033[K%s  %s%s [%s]", file, done, size, cells);
  // snprintf returns the length it wanted, so the count is limited to what line can hold.
  if (n > 0) write_all(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
}

}  // namespace tegamix::status_line
