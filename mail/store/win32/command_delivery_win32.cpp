// command_delivery_win32.cpp -- %COMSPEC% /c COMMAND in a job of its own and
// a new process group (so that Ctrl-C reaches the tool alone), its standard
// input the spooled message.
#include <windows.h>

#include <string>

#include "mail/core/win32/wide.h"
#include "mail/store/command_delivery.h"

namespace mail::platform {

bool run_command(const std::string& command, const std::string& input,
                 std::chrono::milliseconds limit, std::string& error) {
  // TRUE makes the handle inheritable; without it the child could not use the file as its standard
  // input.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW(wide(input).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    error = "cannot read the message for " + command + " (error " + std::to_string(GetLastError()) +
            ")";
    return false;
  }
  wchar_t shell[MAX_PATH] = L"cmd.exe";
  const DWORD n = GetEnvironmentVariableW(L"COMSPEC", shell, MAX_PATH);
  // 0 means unset or empty, and MAX_PATH or more means the value did not fit and the buffer cannot
  // be relied on.
  if (n == 0 || n >= MAX_PATH) lstrcpyW(shell, L"cmd.exe");
  // The user's command line, UTF-8 as every argument is, given whole.
  std::wstring line = L"\"" + std::wstring(shell) + L"\" /c " + wide(command);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  // What the command prints goes to standard error, apart from the tool's own output.
  start.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  // Started suspended, so that the shell is in the job before it runs; a process it started
  // earlier would escape the job's kill.
  const BOOL made = job && CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                          CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, nullptr,
                                          nullptr, &start, &child);
  CloseHandle(in);
  if (!made) {
    error = "cannot run " + command + " (error " + std::to_string(GetLastError()) + ")";
    if (job) CloseHandle(job);
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Closing the job's last handle ends whatever still runs in it, so programs the command left in
  // the background stop too, even after a success.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  AssignProcessToJobObject(job, child.hProcess);
  ResumeThread(child.hThread);
  CloseHandle(child.hThread);
  // The cap keeps the wait finite, as 0xFFFFFFFF would mean forever; it comes to nearly 25 days. A
  // negative limit becomes 0, a single look.
  const auto ms = limit.count() < 0 ? 0 : limit.count() > 0x7FFFFFFE ? 0x7FFFFFFE : limit.count();
  const bool late = WaitForSingleObject(child.hProcess, static_cast<DWORD>(ms)) == WAIT_TIMEOUT;
  // Starts as a failure, so an exit code that cannot be read does not pass for success.
  DWORD code = 1;
  if (late) {
    // Ends the shell and what it started. Termination is only begun by this call, hence the wait
    // of up to five seconds for the shell to be gone.
    TerminateJobObject(job, 1);
    WaitForSingleObject(child.hProcess, 5000);
  } else {
    GetExitCodeProcess(child.hProcess, &code);
  }
  CloseHandle(child.hProcess);
  CloseHandle(job);
  if (late) {
    error = command + " took longer than its time and is stopped";
    return false;
  }
  if (code == 0) return true;
  error = command + " exited with status " + std::to_string(code);
  return false;
}

}  // namespace mail::platform
