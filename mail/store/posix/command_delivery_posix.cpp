// command_delivery_posix.cpp -- /bin/sh -c COMMAND through posix_spawn, in a
// process group of its own, its standard input the spooled message.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "mail/store/command_delivery.h"

extern char** environ;

namespace mail::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string status_text(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

// Whether `pid` has ended, without reaping it (so that its number, and its
// group's, cannot yet name another's).
bool ended(pid_t pid) {
  // Zeroed because waitid also returns 0 when the child still runs; only `si_pid` then tells the
  // two apart.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

}  // namespace

// Starts the command, polls until it ends or `limit` runs out, stops its group if late, and reaps
// it in either case. True only for an exit status of 0 within the time.
bool run_command(const std::string& command, const std::string& input,
                 std::chrono::milliseconds limit, std::string& error) {
  const auto deadline = Clock::now() + limit;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  // The command's standard output goes where its standard error goes, so it cannot mix with this
  // program's own output.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // Group 0 means a new group numbered as the child's pid, which is what lets kill(-pid) below
  // reach the shell and what it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Ignored and blocked signals are inherited through exec. Without this reset, a command started
  // while SIGTERM is blocked or ignored here would not react to the SIGTERM sent when it is late.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A copy, because argv takes pointers to writable characters.
  std::string line = command;
  char sh[] = "sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, line.data(), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so it is `failed`, not errno, that is put into
  // words.
  if (failed != 0) {
    error = "cannot run " + command + ": " + std::strerror(failed);
    return false;
  }
  bool late = false;
  while (!ended(pid)) {
    if (Clock::now() >= deadline) {
      late = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (late) {
    // Its whole group, which only it and what it started are in.
    ::kill(-pid, SIGTERM);
    // Two seconds to finish in order. SIGKILL then goes to the group even if the shell has ended,
    // as its children may live on; the shell is not reaped yet, so the number still names this
    // group.
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (!ended(pid) && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(-pid, SIGKILL);
  }
  int status = 0;
  // Reaps the child, trying again when a signal interrupts the wait; only after this may its pid
  // be used again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (late) {
    error = command + " took longer than its time and is stopped";
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = command + " " + status_text(status);
  return false;
}

}  // namespace mail::platform
