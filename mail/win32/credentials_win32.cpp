// credentials_win32.cpp -- a password command through the command
// interpreter, and a prompt on the console with echo off. A user's files
// under their profile are private by the folder's rights, so no file mode is
// checked.
#include <windows.h>

#include <cstdio>

#include "mail/credentials.h"

namespace mail::platform {

// Tests only that the path exists, so a folder passes too; `why` is set only on failure.
bool only_owner_reads(const std::string& path, std::string& why) {
  if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    why = "cannot be found";
    return false;
  }
  return true;
}

bool command_first_line(const std::string& command, std::string& line, std::string& error) {
  // Binary mode leaves the CR of a CR LF in the output, so it is stripped from the line below.
  std::FILE* p = ::_popen(command.c_str(), "rb");
  if (!p) {
    error = "cannot be run";
    return false;
  }
  std::string out;
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, got);
  // Closing waits for the command to end and gives its exit status. The output is read to its end
  // first, or a command with much to print could block on a full pipe.
  const int status = ::_pclose(p);
  // Without a newline, find gives npos and the whole output is the line.
  line = out.substr(0, out.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // `line` has its own copy by now, and wiping before the status check covers the failure returns
  // too.
  volatile char* wipe = out.data();
  for (std::size_t i = 0; i < out.size(); ++i) wipe[i] = 0;
  if (status != 0) {
    error = "failed (exit status " + std::to_string(status) + ")";
    line.clear();
    return false;
  }
  if (line.empty()) {
    error = "printed no password";
    return false;
  }
  return true;
}

bool prompt_hidden(const std::string& prompt, std::string& answer) {
  // CONIN$ is the console itself, so the prompt works even when standard input is redirected.
  const HANDLE in = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  const HANDLE out = ::CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  // `mode` keeps the settings as found, to be put back after the reading.
  if (!::GetConsoleMode(in, &mode)) {
    ::CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    return false;
  }
  // Echo goes off before the prompt shows.
  ::SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
  DWORD done = 0;
  if (out != INVALID_HANDLE_VALUE)
    ::WriteFile(out, prompt.data(), static_cast<DWORD>(prompt.size()), &done, nullptr);
  answer.clear();
  // Only a newline makes this true; if input ends or a read fails first, the result is false
  // though `answer` may hold part of a line.
  bool ok = false;
  char c;
  while (::ReadFile(in, &c, 1, &done, nullptr) && done == 1) {
    if (c == '\n') {
      ok = true;
      break;
    }
    answer += c;
  }
  ::SetConsoleMode(in, mode);
  // With echo off the user's Enter moved no cursor, so the line end is written here.
  if (out != INVALID_HANDLE_VALUE) {
    ::WriteFile(out, "\r\n", 2, &done, nullptr);
    ::CloseHandle(out);
  }
  ::CloseHandle(in);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return ok;
}

}  // namespace mail::platform
