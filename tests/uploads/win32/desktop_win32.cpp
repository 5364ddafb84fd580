// desktop_win32.cpp -- the tests' hands and eyes on the real progress dialog,
// through the platform's own window calls, from a thread of the test.
// winsock2.h before windows.h, and windows.h before the rest.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <vector>

#include "uploads/desktop.h"

#ifndef PBM_GETBKCOLOR
#define PBM_GETBKCOLOR (WM_USER + 13)
#endif
#ifndef PBM_GETBARCOLOR
#define PBM_GETBARCOLOR (WM_USER + 15)
#endif

namespace tegamix_test::desktop {
namespace {

HWND as_hwnd(Window w) { return reinterpret_cast<HWND>(w); }

// Gives at most 511 characters, since the buffer also holds the ending NUL; a window with no text,
// or no window, gives an empty string.
std::string text_of(HWND w) {
  char text[512];
  const int n = GetWindowTextA(w, text, sizeof text);
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// PNG with stored (uncompressed) deflate blocks: enough for a picture of a
// small dialog, and no library needed.
std::uint32_t crc32(const unsigned char* p, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void put32(std::vector<unsigned char>& v, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<unsigned char>(x >> s));
}

// The length counts the data alone, while the CRC covers the four type bytes and the data, so both
// are joined in body first.
void chunk(std::vector<unsigned char>& png, const char* type,
           const std::vector<unsigned char>& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, crc32(body.data(), body.size()));
}

bool write_png(const std::string& path, int w, int h, const std::vector<unsigned char>& rgb) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), rgb.begin() + y * w * 3, rgb.begin() + (y + 1) * w * 3);
  }
  std::vector<unsigned char> z = {0x78, 0x01};
  std::uint32_t a = 1, b = 0;
  // Adler-32 of the unpacked rows: b must add the a just updated, and reducing at each byte keeps
  // both sums below 65521.
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  // A stored block's length has 16 bits, so 70000 bytes go as a block of 65535 with flag 0 and a
  // last one of 4465 with flag 1. Empty input still needs one final block, which the break then
  // ends.
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<unsigned char>(n)), z.push_back(static_cast<unsigned char>(n >> 8));
    // The length is repeated with its bits inverted, low byte first: 4465 is 71 11, then 8E EE.
    z.push_back(static_cast<unsigned char>(~n)), z.push_back(static_cast<unsigned char>(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
    if (n == 0) break;
  }
  put32(z, b << 16 | a);
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> ihdr;
  put32(ihdr, static_cast<std::uint32_t>(w));
  put32(ihdr, static_cast<std::uint32_t>(h));
  // Eight bits a sample, colour type 2 (RGB), then the standard compression and filter methods and
  // no interlace.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose comes first in the test so that the file is closed even after a short write; buffered
  // bytes may also fail only here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

void prepare() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
}

Window find_progress_window() {
  // #32770 is the system's class for dialogs. A dialog that exists but is still hidden counts as
  // not found.
  const HWND w = FindWindowA("#32770", kCaption.c_str());
  return w && IsWindowVisible(w) ? reinterpret_cast<Window>(w) : 0;
}

bool exists(Window w) { return w && IsWindow(as_hwnd(w)); }

std::string caption(Window dialog) { return text_of(as_hwnd(dialog)); }

std::string item_text(Window dialog, int id) { return text_of(GetDlgItem(as_hwnd(dialog), id)); }

// Each SendMessageA waits for the dialog's thread to answer. The dialog may go away between two
// questions, so the last check turns such answers into false; state may then already be
// overwritten.
bool bar(Window dialog, Bar* state) {
  const HWND b = GetDlgItem(as_hwnd(dialog), kBar);
  if (!b) return false;
  PBRANGE range{};
  SendMessageA(b, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  state->low = range.iLow;
  state->high = range.iHigh;
  state->position = static_cast<int>(SendMessageA(b, PBM_GETPOS, 0, 0));
  state->background = static_cast<std::uint32_t>(SendMessageA(b, PBM_GETBKCOLOR, 0, 0));
  state->fill = static_cast<std::uint32_t>(SendMessageA(b, PBM_GETBARCOLOR, 0, 0));
  state->colours_known = true;
  return IsWindow(b) != 0;
}

// Posted, not sent: the call returns before the dialog has acted, so a caller has to wait for the
// effect. The same holds for the key, close and command calls below.
void click(Window dialog, int id) { PostMessageA(GetDlgItem(as_hwnd(dialog), id), BM_CLICK, 0, 0); }

void press_key(Window dialog, int vk) {
  // The 1 in the last argument is a repeat count of one key press.
  PostMessageA(as_hwnd(dialog), WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
}

void close_box(Window dialog) { PostMessageA(as_hwnd(dialog), WM_SYSCOMMAND, SC_CLOSE, 0); }

void command(Window dialog, int id) {
  PostMessageA(as_hwnd(dialog), WM_COMMAND, static_cast<WPARAM>(id), 0);
}

// Neither setting can be changed here; false tells the caller that nothing was set.
bool set_wait_milliseconds(int) { return false; }
bool set_closing_pause(int) { return false; }

void limit_buffers(std::intptr_t socket, int bytes) {
  const char* value = reinterpret_cast<const char*>(&bytes);
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDBUF, value, sizeof bytes);
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVBUF, value, sizeof bytes);
}

// Copies from the screen, not from the window itself, so anything lying over the dialog is in the
// picture too.
bool screenshot(Window w, const std::string& path) {
  RedrawWindow(as_hwnd(w), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(300);
  RECT r;
  if (!GetWindowRect(as_hwnd(w), &r)) return false;
  // A margin of screen around the window.
  const int margin = 16;
  const int x = r.left - margin, y = r.top - margin;
  const int width = r.right - r.left + 2 * margin, height = r.bottom - r.top + 2 * margin;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  const bool copied = BitBlt(mem, 0, 0, width, height, screen, x, y, SRCCOPY) != 0;
  // GDI may batch its drawing, so it must be flushed before the bitmap's memory is read directly.
  GdiFlush();
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  // Bitmap rows are padded to a multiple of four bytes: a width of 35 takes 105 bytes and a stride
  // of 108.
  const int stride = (width * 3 + 3) & ~3;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      const unsigned char* p = static_cast<unsigned char*>(bits) + row * stride + col * 3;
      unsigned char* q = rgb.data() + (static_cast<std::size_t>(row) * width + col) * 3;
      // The bitmap stores blue, green, red; PNG wants red first.
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  // A bitmap can't be deleted while selected into a device context, so the old one goes back
  // first.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return copied && write_png(path, width, height, rgb);
}

}  // namespace tegamix_test::desktop
