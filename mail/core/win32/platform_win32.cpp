/*
 * Answers the platform questions through the wide Windows calls, so that paths and arguments do
 * not depend on the ANSI code page: wide() converts on the way in and narrow() on the way out. The
 * exception is library_path(), which has to produce ANSI bytes and falls back to a file's short
 * name. Console output rests on console_of(), which both is_console() and write_console() use to
 * tell a real console from a file or pipe.
 */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "mail/core/platform.h"
#include "mail/core/win32/wide.h"

namespace mail::platform {

// Without this the C runtime would turn CR LF into LF and stop at 0x1A.
void use_binary_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the command line cannot be split, the C runtime's arguments serve as they are.
  if (!wide_args) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide_args[i]));
  // CommandLineToArgvW returns one block for the array and its strings, so a single LocalFree,
  // after the last narrow(), releases it all.
  LocalFree(wide_args);
  return args;
}

bool wide_arguments() { return true; }

bool environment(const char* name, std::string& value) {
  const std::wstring key = wide(name);
  // With no buffer the call returns the size including the NUL: a value of 3 characters gives 4,
  // and one that is set but empty gives 1, so 0 means that there is none.
  const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (size == 0) return false;
  std::wstring w(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(key.c_str(), w.data(), size);
  // On success n leaves out the NUL and is below size. A larger n means that the value grew
  // between the two calls, and the buffer does not hold it.
  if (n >= size) return false;
  w.resize(n);
  value = narrow(w);
  return true;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

namespace {

// The ANSI form of a wide text; false when a character has none (no
// best-fit look-alike is taken).
bool ansi_form(const std::wstring& w, std::string& bytes) {
  if (w.empty()) {
    bytes.clear();
    return true;
  }
  const int n = static_cast<int>(w.size());
  BOOL lost = FALSE;
  // The first call only measures, but it already sets lost when a character has no ANSI form, so
  // bytes is not touched in that case.
  const int size =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), n, nullptr, 0, nullptr, &lost);
  if (size <= 0 || lost) return false;
  bytes.assign(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), n, bytes.data(), size, nullptr,
                      &lost);
  return !lost;
}

HANDLE console_of(std::FILE* stream) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so output sent to a file or pipe ends up as
  // INVALID_HANDLE_VALUE.
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : INVALID_HANDLE_VALUE;
}

}  // namespace

bool library_path(const std::string& path, std::string& bytes) {
  const std::wstring w = wide(path);
  if (ansi_form(w, bytes)) return true;
  // The short name is looked up on the disk, so this way out works only for a path that already
  // exists; a new file with such a name gives false.
  const DWORD size = GetShortPathNameW(w.c_str(), nullptr, 0);
  if (size == 0) return false;
  std::wstring shorter(size, L'\0');
  const DWORD n = GetShortPathNameW(w.c_str(), shorter.data(), size);
  if (n == 0 || n >= size) return false;
  shorter.resize(n);
  return ansi_form(shorter, bytes);
}

bool is_console(std::FILE* stream) { return console_of(stream) != INVALID_HANDLE_VALUE; }

bool write_console(std::FILE* stream, std::string_view utf8) {
  const HANDLE h = console_of(stream);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring w = wide(utf8);
  for (std::size_t at = 0; at < w.size();) {
    // Large writes fail on some consoles; a surrogate pair stays whole.
    std::size_t n = w.size() - at < 8192 ? w.size() - at : 8192;
    // When text remains after this piece and its last unit is a high surrogate, that unit moves to
    // the next piece: n drops from 8192 to 8191.
    if (n < w.size() - at && w[at + n - 1] >= 0xD800 && w[at + n - 1] <= 0xDBFF) --n;
    DWORD done = 0;
    if (!WriteConsoleW(h, w.data() + at, static_cast<DWORD>(n), &done, nullptr) || done == 0)
      return false;
    // The console may take fewer units than offered, so the next round starts after those it took.
    // A round that takes none has returned above, which keeps the loop from running forever.
    at += done;
  }
  return true;
}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }
bool terminal_is_utf8() { return false; }
char path_separator() { return '\\'; }

bool is_directory(const std::string& path) {
  const DWORD a = GetFileAttributesW(wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> list_files(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(wide(folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    // The entries "." and ".." carry the directory attribute too, so this test drops them along
    // with the folders.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.push_back(narrow(found.cFileName));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

std::int64_t file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  // The size comes in two 32-bit halves. The high one is widened before the shift, so high 1 and
  // low 5 give 4294967301.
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
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital: 'c' is 0x63 and becomes
    // 0x43, 'C'.
    for (int i = 0; i < 3; ++i) up[i] = static_cast<char>(three[i] & ~0x20);
    if (std::memcmp(up, "COM", 3) == 0 || std::memcmp(up, "LPT", 3) == 0) return true;
  }
  return false;
}

bool forbidden_name_byte(unsigned char c) {
  // Bytes from 0x80 up pass, so names in UTF-8 keep their characters.
  return c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

std::string rfc5322_date() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  TIME_ZONE_INFORMATION zone;
  const DWORD which = GetTimeZoneInformation(&zone);
  // Windows defines the bias as UTC minus local time in minutes, the reverse of the sign in a mail
  // date. Nine hours ahead of UTC is -540, which becomes offset 540 and prints as +0900.
  long bias = zone.Bias + (which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
  const long offset = -bias;
  const long magnitude = offset < 0 ? -offset : offset;
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  // wMonth runs from 1 to 12: January gives (1 + 11) % 12 = 0, December 23 % 12 = 11. The
  // remainders keep both table indexes in range whatever the fields hold.
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld",
                days[local.wDayOfWeek % 7], local.wDay, months[(local.wMonth + 11) % 12],
                local.wYear, local.wHour, local.wMinute, local.wSecond, offset < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return text;
}

std::string host_name() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // Passed in as the buffer's size with room for the NUL.
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size) || !name[0]) return "localhost";
  return name;
}

std::uint32_t process_id() { return GetCurrentProcessId(); }

}  // namespace mail::platform
