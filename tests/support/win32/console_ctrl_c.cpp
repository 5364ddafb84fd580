// console_ctrl_c.exe FLAG_FILE COMMAND [ARG]... -- runs the command on a
// console of its own and, once FLAG_FILE exists, presses Ctrl-C on that
// console: what a user at a Windows console does, for the checks that end a
// watch so. Exits with the command's exit status; 125 when the event could
// not be sent, 126 when the command could not be started.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// One argument as the command line's parser reads it back.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t slashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: console_ctrl_c FLAG_FILE COMMAND [ARG]...\n", stderr);
    return 2;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) line += (i > 2 ? " " : "") + quoted(argv[i]);
  // The command writes where this program does, not onto the new console.
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // A console of our own: Wine sends a console's events only to the
  // processes on a console it made.
  FreeConsole();
  AllocConsole();
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &child)) {
    std::fprintf(stderr, "console_ctrl_c: cannot start %s (error %lu)\n", argv[2], GetLastError());
    return 126;
  }
  // Set after the start: a process inherits the ignoring of Ctrl-C.
  SetConsoleCtrlHandler(nullptr, TRUE);
  bool sent = false;
  while (WaitForSingleObject(child.hProcess, 50) == WAIT_TIMEOUT) {
    if (sent || GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES) continue;
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      std::fprintf(stderr, "console_ctrl_c: no Ctrl-C (error %lu)\n", GetLastError());
      TerminateProcess(child.hProcess, 125);
      return 125;
    }
    sent = true;
  }
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  return static_cast<int>(status);
}
