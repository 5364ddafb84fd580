/*
 * Converts text between UTF-8 and UTF-16 with two calls each way: the first, given no buffer,
 * returns the length, and the second fills a string of exactly that size.
 */
#include "mail/core/win32/wide.h"

#include <windows.h>

namespace mail::platform {

std::wstring wide(std::string_view utf8) {
  // The API fails on a zero length, so empty text returns first.
  if (utf8.empty()) return std::wstring();
  const int n = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, w.data(), units);
  return w;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  const int n = static_cast<int>(utf16.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), n, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), n, s.data(), bytes, nullptr, nullptr);
  return s;
}

}  // namespace mail::platform
