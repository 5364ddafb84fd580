#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "mail/core/platform.h"

namespace mail::platform {

// Without this the C runtime would turn CR LF into LF and stop at 0x1A.
void use_binary_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }
bool terminal_is_utf8() { return false; }
char path_separator() { return '\\'; }

bool is_directory(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> list_files(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

std::int64_t file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
}

bool reserved_name(std::string_view name) {
  // CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices, with any extension.
  const std::string_view stem = name.substr(0, name.find('.'));
  auto is = [&](const char* word) {
    if (stem.size() != std::strlen(word)) return false;
    for (std::size_t i = 0; i < stem.size(); ++i) {
      char c = stem[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c != word[i]) return false;
    }
    return true;
  };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL") || is("CONIN$") || is("CONOUT$"))
    return true;
  if (stem.size() == 4 && stem[3] >= '0' && stem[3] <= '9') {
    const std::string_view three = stem.substr(0, 3);
    char up[3];
    for (int i = 0; i < 3; ++i) up[i] = static_cast<char>(three[i] & ~0x20);
    if (std::memcmp(up, "COM", 3) == 0 || std::memcmp(up, "LPT", 3) == 0) return true;
  }
  return false;
}

bool forbidden_name_byte(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

std::string rfc5322_date() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  TIME_ZONE_INFORMATION zone;
  const DWORD which = GetTimeZoneInformation(&zone);
  long bias = zone.Bias + (which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
  const long offset = -bias;
  const long magnitude = offset < 0 ? -offset : offset;
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld",
                days[local.wDayOfWeek % 7], local.wDay, months[(local.wMonth + 11) % 12],
                local.wYear, local.wHour, local.wMinute, local.wSecond, offset < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return text;
}

std::string host_name() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size) || !name[0]) return "localhost";
  return name;
}

std::uint32_t process_id() { return GetCurrentProcessId(); }

}  // namespace mail::platform
