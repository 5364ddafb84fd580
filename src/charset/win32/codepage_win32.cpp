// codepage_win32.cpp -- UTF-8 and the ANSI code page through UTF-16, with the
// system's own conversion services.
//
// Both directions ask for the size first, convert into zero-filled scratch
// with one unit or byte to spare, and treat any 0 as failure. The spare,
// zero-filled room matters: a UTF-8 sequence cut off by the end of the text
// swallows the NUL, and the zeros behind the converted units terminate them
// all the same.
//
// A short text (a line of mail) skips the two size questions: its forms are
// never longer than one UTF-16 unit per byte (the NUL included), three UTF-8
// bytes or two ANSI bytes per unit, and scratch of those sizes, zero-filled,
// gets the same units and bytes from the same calls, which find room for
// them. Each question is a whole conversion, and half of a short line's
// time.
#include <windows.h>

#include <cstring>

#include "charset/codepage.h"
#include "common/scratch.h"

namespace tegamix::codepage {
namespace {

// Zero-fills the first `bytes` bytes of scratch; false when it could not be had.
bool zero_filled(Scratch& scratch, std::size_t bytes) noexcept {
  if (!scratch.ok()) return false;
  std::memset(scratch.data(), 0, bytes);
  return true;
}

// Copies the `count` bytes written by the last step (its NUL included) to
// out, if they fit the promised room; returns the text's length or `failed`.
std::size_t deliver(const byte* result, int count, std::size_t room, byte* out) noexcept {
  const std::size_t length = static_cast<std::size_t>(count) - 1;
  if (length > room) return failed;
  std::memcpy(out, result, length);
  out[length] = 0;
  return length;
}

// Texts up to this long convert without asking for the sizes first.
constexpr std::size_t kShortText = 1024;

std::size_t short_shift_to_utf8(const char* text, std::size_t n, byte* out) noexcept {
  const std::size_t units = n + 1;
  const std::size_t wide_bytes = (units + 1) * sizeof(WCHAR);
  Scratch wide_scratch(wide_bytes);
  if (!zero_filled(wide_scratch, wide_bytes)) return failed;
  auto* wide = reinterpret_cast<WCHAR*>(wide_scratch.data());
  const int a = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, static_cast<int>(units + 1));
  if (a <= 0) return failed;
  const std::size_t utf8_bytes = 3 * static_cast<std::size_t>(a) + 1;
  Scratch utf8(utf8_bytes);
  if (!zero_filled(utf8, utf8_bytes)) return failed;
  const int p = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.chars(),
                                    static_cast<int>(utf8_bytes), nullptr, nullptr);
  if (p <= 0) return failed;
  return deliver(utf8.data(), p, utf8_bound(n), out);
}

std::size_t short_utf8_to_shift(const char* text, std::size_t n, byte* out) noexcept {
  const std::size_t units = n + 1;
  const std::size_t wide_bytes = (units + 1) * sizeof(WCHAR);
  Scratch wide_scratch(wide_bytes);
  if (!zero_filled(wide_scratch, wide_bytes)) return failed;
  auto* wide = reinterpret_cast<WCHAR*>(wide_scratch.data());
  const int c = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, static_cast<int>(units));
  if (c <= 0) return failed;
  const std::size_t room = 2 * static_cast<std::size_t>(c);
  const std::size_t shift_bytes = room + 2;
  Scratch shift(shift_bytes);
  if (!zero_filled(shift, shift_bytes)) return failed;
  const int p = WideCharToMultiByte(CP_ACP, 0, wide, -1, shift.chars(), static_cast<int>(room),
                                    nullptr, nullptr);
  if (p <= 0) return failed;
  return deliver(shift.data(), p, n, out);
}

// The UTF-16 form of a long ANSI text in zero-filled scratch, as the
// platform sizes it; null when the platform or the scratch fails.
const WCHAR* shift_to_wide(const char* text, Scratch& scratch) noexcept {
  const int a = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (a <= 0) return nullptr;
  const std::size_t wide_bytes = (static_cast<std::size_t>(a) + 1) * sizeof(WCHAR);
  scratch = Scratch(wide_bytes);
  if (!zero_filled(scratch, wide_bytes)) return nullptr;
  auto* wide = reinterpret_cast<WCHAR*>(scratch.data());
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, a + 1) == 0) return nullptr;
  return wide;
}

}  // namespace

std::size_t shift_to_utf8(const byte* in, std::size_t n, byte* out) noexcept {
  if (n <= kShortText) return short_shift_to_utf8(reinterpret_cast<const char*>(in), n, out);
  Scratch wide_scratch;
  const WCHAR* wide = shift_to_wide(reinterpret_cast<const char*>(in), wide_scratch);
  if (!wide) return failed;

  const int b = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (b <= 0) return failed;
  const std::size_t utf8_bytes = static_cast<std::size_t>(b) + 1;
  Scratch utf8(utf8_bytes);
  if (!zero_filled(utf8, utf8_bytes)) return failed;
  const int p = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.chars(), b + 1, nullptr, nullptr);
  if (p <= 0) return failed;
  return deliver(utf8.data(), p, utf8_bound(n), out);
}

std::size_t shift_to_utf8_length(const byte* in, std::size_t) noexcept {
  // The sizes the conversion itself asks for first.
  Scratch wide_scratch;
  const WCHAR* wide = shift_to_wide(reinterpret_cast<const char*>(in), wide_scratch);
  if (!wide) return failed;
  const int b = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (b <= 0) return failed;
  return static_cast<std::size_t>(b) - 1;
}

std::size_t utf8_to_shift(const byte* in, std::size_t n, byte* out) noexcept {
  if (n <= kShortText) return short_utf8_to_shift(reinterpret_cast<const char*>(in), n, out);
  const auto* text = reinterpret_cast<const char*>(in);
  const int c = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (c <= 0) return failed;
  const std::size_t wide_bytes = (static_cast<std::size_t>(c) + 1) * sizeof(WCHAR);
  Scratch wide_scratch(wide_bytes);
  if (!zero_filled(wide_scratch, wide_bytes)) return failed;
  auto* wide = reinterpret_cast<WCHAR*>(wide_scratch.data());
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, c) == 0) return failed;

  const int d = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (d <= 0) return failed;
  const std::size_t shift_bytes = static_cast<std::size_t>(d) + 2;
  Scratch shift(shift_bytes);
  if (!zero_filled(shift, shift_bytes)) return failed;
  const int p = WideCharToMultiByte(CP_ACP, 0, wide, -1, shift.chars(), d, nullptr, nullptr);
  if (p <= 0) return failed;
  return deliver(shift.data(), p, n, out);
}

}  // namespace tegamix::codepage
