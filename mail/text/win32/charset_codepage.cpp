// charset_codepage.cpp -- the charset converter of Windows: the charset's
// code page to UTF-16 (MultiByteToWideChar), then to UTF-8.
#include <windows.h>

#include <vector>

#include "mail/text/charset_convert.h"

namespace mail::platform {
namespace {

// UTF-16 is no code page that MultiByteToWideChar takes: its units are
// taken as they stand (1200, little-endian) or swapped (1201).
std::wstring utf16_units(std::string_view bytes, bool big_endian, std::size_t& invalid) {
  std::wstring w;
  std::size_t i = 0;
  if (bytes.size() >= 2) {
    const unsigned char a = static_cast<unsigned char>(bytes[0]),
                        b = static_cast<unsigned char>(bytes[1]);
    if (a == 0xFE && b == 0xFF) {
      big_endian = true;
      i = 2;
    } else if (a == 0xFF && b == 0xFE) {
      big_endian = false;
      i = 2;
    }
  }
  for (; i + 1 < bytes.size(); i += 2) {
    const unsigned hi = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
    const unsigned lo = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
    w += static_cast<wchar_t>(hi << 8 | lo);
  }
  if (i < bytes.size()) {
    w += L'\xFFFD';
    ++invalid;
  }
  return w;
}

}  // namespace

bool convert_charset(std::string_view bytes, const ConverterName& name, std::string& utf8,
                     std::size_t& invalid) {
  utf8.clear();
  invalid = 0;
  std::wstring wide;
  if (name.code_page == 1200 || name.code_page == 1201) {
    wide = utf16_units(bytes, name.code_page == 1201, invalid);
  } else {
    if (!IsValidCodePage(name.code_page)) return false;
    if (bytes.empty()) return true;
    const int n = static_cast<int>(bytes.size());
    // First strictly, to learn whether anything was undecodable; then as
    // the code page's own replacement does it.
    int units =
        MultiByteToWideChar(name.code_page, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0);
    DWORD flags = MB_ERR_INVALID_CHARS;
    if (units == 0) {
      // Some code pages (the ISO-2022 ones, UTF-7) take no flags at all.
      if (GetLastError() != ERROR_INVALID_FLAGS) invalid = 1;
      flags = 0;
      units = MultiByteToWideChar(name.code_page, 0, bytes.data(), n, nullptr, 0);
      if (units == 0) return false;
    }
    wide.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(name.code_page, flags, bytes.data(), n, wide.data(), units);
  }
  if (wide.empty()) return true;
  const int wn = static_cast<int>(wide.size());
  const int len = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(len));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wn, utf8.data(), len, nullptr, nullptr);
  return true;
}

}  // namespace mail::platform
