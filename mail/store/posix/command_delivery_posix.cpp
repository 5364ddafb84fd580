// command_delivery_posix.cpp -- /bin/sh -c COMMAND through posix_spawn, in a
// process group of its own, fed through a non-blocking pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "mail/store/command_delivery.h"

extern char** environ;

namespace mail {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left > 60'000 ? 60'000 : static_cast<int>(left);
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end
// the tool: it is held back while writing and, when raised, taken away.
class HeldSigpipe {
 public:
  HeldSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigpending(&before_);
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~HeldSigpipe() {
    sigset_t now;
    sigpending(&now);
    if (sigismember(&now, SIGPIPE) && !sigismember(&before_, SIGPIPE)) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec zero{0, 0};
      sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_, before_;
};

std::string status_text(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

bool CommandDelivery::begin(const std::string& command, std::chrono::milliseconds limit,
                            std::string& error) {
  abort();
  command_ = command;
  timed_out_ = false;
  closed_ = false;
  deadline_ = Clock::now() + limit;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = "cannot run " + command + ": " + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  char sh[] = "sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, command_.data(), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[0]);
  if (failed != 0) {
    ::close(fds[1]);
    error = "cannot run " + command + ": " + std::strerror(failed);
    return false;
  }
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  process_ = pid;
  input_ = fds[1];
  return true;
}

bool CommandDelivery::write(std::string_view bytes, std::string& error) {
  if (input_ == -1) {
    error = "no command is running";
    return false;
  }
  if (closed_) return true;
  HeldSigpipe held;
  const int fd = static_cast<int>(input_);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (remaining_ms(deadline_) == 0) {
        timed_out_ = true;
        error = command_ + " took longer than its time; it is stopped";
        abort();
        return false;
      }
      ::poll(&p, 1, remaining_ms(deadline_));
      continue;
    }
    if (errno == EPIPE) {
      closed_ = true;
      return true;
    }
    error = "writing to " + command_ + " failed: " + std::strerror(errno);
    abort();
    return false;
  }
  return true;
}

bool CommandDelivery::commit(std::string& error) {
  if (process_ == -1) {
    error = "no command is running";
    return false;
  }
  ::close(static_cast<int>(input_));
  input_ = -1;
  const pid_t pid = static_cast<pid_t>(process_);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      process_ = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
      error = command_ + " " + status_text(status) + "; the message counts as not delivered";
      return false;
    }
    if (r < 0 && errno != EINTR) {
      process_ = -1;
      error = "cannot wait for " + command_ + ": " + std::strerror(errno);
      return false;
    }
    if (remaining_ms(deadline_) == 0) {
      timed_out_ = true;
      abort();
      error = command_ + " took longer than its time; it is stopped and the message counts as "
              "not delivered";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void CommandDelivery::abort() {
  if (input_ != -1) ::close(static_cast<int>(input_));
  input_ = -1;
  if (process_ == -1) return;
  const pid_t pid = static_cast<pid_t>(process_);
  process_ = -1;
  // Its whole group, which only it and what it started are in; it is reaped
  // only after the last signal, so that its number cannot name another's.
  ::kill(-pid, SIGTERM);
  const auto until = Clock::now() + std::chrono::seconds(2);
  siginfo_t info{};
  while (Clock::now() < until) {
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
        errno != EINTR)
      break;
    if (info.si_pid == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-pid, SIGKILL);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace mail
