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

// Text with bytes that start no character, character by character: each
// such byte becomes U+FFFD and the rest goes on, as iconv's reading does on
// other platforms (the code page's own replacement would be "?" or U+30FB
// for a whole run, and count once).
std::wstring piecewise(unsigned int code_page, std::string_view bytes, std::size_t& invalid) {
  std::wstring w;
  wchar_t units[4];
  for (std::size_t i = 0; i < bytes.size();) {
    int got = 0;
    std::size_t used = 0;
    for (std::size_t n = 1; n <= 4 && i + n <= bytes.size() && got == 0; ++n) {
      got = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data() + i,
                                static_cast<int>(n), units, 4);
      used = n;
    }
    if (got > 0) {
      w.append(units, static_cast<std::size_t>(got));
      i += used;
    } else {
      w += L'\xFFFD';
      ++invalid;
      ++i;
    }
  }
  return w;
}

// The code page that holds a charset here: where one is missing (as under
// Wine), the next that holds the same characters or most of them.
// ISO-8859-8-I differs from ISO-8859-8 only in how it is laid out on a
// screen; GBK holds GB18030's one- and two-byte codes (its four-byte ones
// are then counted as undecodable, not lost unsaid).
unsigned int available(unsigned int code_page) {
  if (IsValidCodePage(code_page)) return code_page;
  if (code_page == 38598 && IsValidCodePage(28598)) return 28598;
  if (code_page == 54936 && IsValidCodePage(936)) return 936;
  return 0;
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
    const unsigned int code_page = available(name.code_page);
    if (code_page == 0) return false;
    if (bytes.empty()) return true;
    const int n = static_cast<int>(bytes.size());
    // First strictly, to learn whether anything was undecodable.
    int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0);
    if (units > 0) {
      wide.resize(static_cast<std::size_t>(units));
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), n, wide.data(), units);
    } else if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION) {
      wide = piecewise(code_page, bytes, invalid);
    } else {
      // Some code pages (the ISO-2022 ones, UTF-7) take no flags at all.
      if (GetLastError() != ERROR_INVALID_FLAGS) invalid = 1;
      units = MultiByteToWideChar(code_page, 0, bytes.data(), n, nullptr, 0);
      if (units == 0) return false;
      wide.resize(static_cast<std::size_t>(units));
      MultiByteToWideChar(code_page, 0, bytes.data(), n, wide.data(), units);
    }
  }
  if (wide.empty()) return true;
  const int wn = static_cast<int>(wide.size());
  const int len = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(len));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wn, utf8.data(), len, nullptr, nullptr);
  return true;
}

}  // namespace mail::platform
