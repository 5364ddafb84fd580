// command_delivery_win32.cpp -- %COMSPEC% /c COMMAND in a job of its own, in
// a new process group (so that Ctrl-C reaches the tool alone), fed through
// an anonymous pipe. A pipe has no timed write, so a watchdog thread ends
// the job when its time is up, and a blocked write then fails.
#include <windows.h>

#include <string>

#include "mail/store/command_delivery.h"

namespace mail {
namespace {

HANDLE h(std::intptr_t v) { return reinterpret_cast<HANDLE>(v); }
std::intptr_t v(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

struct Watch {
  HANDLE job, stop;
  DWORD ms;
  bool* fired;
};

DWORD WINAPI watchdog(void* p) {
  Watch* w = static_cast<Watch*>(p);
  if (WaitForSingleObject(w->stop, w->ms) == WAIT_TIMEOUT) {
    *w->fired = true;
    TerminateJobObject(w->job, 1);
  }
  delete w;
  return 0;
}

std::string last_error() { return "error " + std::to_string(GetLastError()); }

}  // namespace

bool CommandDelivery::begin(const std::string& command, std::chrono::milliseconds limit,
                            std::string& error) {
  abort();
  command_ = command;
  timed_out_ = false;
  closed_ = false;
  deadline_ = std::chrono::steady_clock::now() + limit;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    error = "cannot run " + command + ": " + last_error();
    return false;
  }
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  char shell[MAX_PATH] = "cmd.exe";
  const DWORD n = GetEnvironmentVariableA("COMSPEC", shell, sizeof shell);
  if (n == 0 || n >= sizeof shell) lstrcpyA(shell, "cmd.exe");
  std::string line = "\"" + std::string(shell) + "\" /c " + command;
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = read_end;
  start.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  const BOOL made = job && CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                                          CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, nullptr,
                                          nullptr, &start, &child);
  CloseHandle(read_end);
  if (!made) {
    error = "cannot run " + command + ": " + last_error();
    CloseHandle(write_end);
    if (job) CloseHandle(job);
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  AssignProcessToJobObject(job, child.hProcess);
  ResumeThread(child.hThread);
  CloseHandle(child.hThread);
  process_ = v(child.hProcess);
  input_ = v(write_end);
  job_ = v(job);
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  stop_ = v(stop);
  const auto ms = limit.count() < 0 ? 0 : limit.count() > 0x7FFFFFFF ? 0x7FFFFFFF : limit.count();
  Watch* w = new Watch{job, stop, static_cast<DWORD>(ms), &timed_out_};
  HANDLE thread = CreateThread(nullptr, 0, watchdog, w, 0, nullptr);
  if (!thread) delete w;
  watchdog_ = thread ? v(thread) : -1;
  return true;
}

bool CommandDelivery::write(std::string_view bytes, std::string& error) {
  if (input_ == -1) {
    error = "no command is running";
    return false;
  }
  if (closed_) return true;
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size());
    DWORD done = 0;
    if (!WriteFile(h(input_), bytes.data(), chunk, &done, nullptr) || done == 0) {
      if (!timed_out_ && (GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_BROKEN_PIPE)) {
        closed_ = true;
        return true;
      }
      error = timed_out_ ? command_ + " took longer than its time; it is stopped"
                         : "writing to " + command_ + " failed: " + last_error();
      abort();
      return false;
    }
    bytes.remove_prefix(done);
  }
  return true;
}

bool CommandDelivery::commit(std::string& error) {
  if (process_ == -1) {
    error = "no command is running";
    return false;
  }
  CloseHandle(h(input_));
  input_ = -1;
  WaitForSingleObject(h(process_), INFINITE);  // the watchdog bounds the wait
  DWORD code = 1;
  GetExitCodeProcess(h(process_), &code);
  const bool late = timed_out_;
  abort();
  if (late) {
    error = command_ + " took longer than its time; it is stopped and the message counts as not "
            "delivered";
    return false;
  }
  if (code == 0) return true;
  error = command_ + " exited with status " + std::to_string(code) +
          "; the message counts as not delivered";
  return false;
}

void CommandDelivery::abort() {
  if (input_ != -1) CloseHandle(h(input_));
  input_ = -1;
  if (watchdog_ != -1) {
    SetEvent(h(stop_));
    WaitForSingleObject(h(watchdog_), INFINITE);
    CloseHandle(h(watchdog_));
  }
  watchdog_ = -1;
  if (stop_ != -1) CloseHandle(h(stop_));
  stop_ = -1;
  if (job_ != -1) {
    // What is still running of it ends with the job.
    TerminateJobObject(h(job_), 1);
    CloseHandle(h(job_));
  }
  job_ = -1;
  if (process_ != -1) {
    WaitForSingleObject(h(process_), 5000);
    CloseHandle(h(process_));
  }
  process_ = -1;
}

}  // namespace mail
