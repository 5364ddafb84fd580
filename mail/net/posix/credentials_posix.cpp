// credentials_posix.cpp -- a secret file's mode, a password command through
// /bin/sh, and a prompt on /dev/tty with echo off.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mail/net/credentials.h"

namespace mail::platform {

bool only_owner_reads(const std::string& path, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  // A FIFO or a device would hold the read open for ever, waiting for a
  // writer.
  if (!S_ISREG(st.st_mode)) {
    why = "refused: it is not a regular file";
    return false;
  }
  if (st.st_mode & (S_IRGRP | S_IROTH)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = std::string("refused: its mode ") + mode +
          " lets group or others read it; make it private with chmod 600";
    return false;
  }
  return true;
}

bool command_output(const std::string& command, const std::string& hidden, std::string& out,
                    std::string& error) {
  // The child takes the environment as it is when it starts: the secret is
  // out of it for that moment only.
  std::string kept;
  const char* value = hidden.empty() ? nullptr : std::getenv(hidden.c_str());
  if (value) {
    kept = value;
    ::unsetenv(hidden.c_str());
  }
  std::FILE* p = ::popen(command.c_str(), "r");
  if (value) {
    ::setenv(hidden.c_str(), kept.c_str(), 1);
    forget(kept);
  }
  if (!p) {
    error = "cannot be run: " + std::string(std::strerror(errno));
    return false;
  }
  out.clear();
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, got);
  const int status = ::pclose(p);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = WIFEXITED(status) ? "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                              : "failed";
    return false;
  }
  return true;
}

namespace {

// The terminal as it was, put back when a signal ends the tool mid-prompt,
// so that the shell does not go on without echo.
int prompt_tty = -1;
termios prompt_before{};
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_and_end(int sig) {
  ::tcsetattr(prompt_tty, TCSANOW, &prompt_before);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

bool prompt_hidden(const std::string& prompt, std::string& answer) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) return false;
  termios before{};
  if (::tcgetattr(tty, &before) != 0) {
    ::close(tty);
    return false;
  }
  prompt_tty = tty;
  prompt_before = before;
  struct sigaction restore {
  }, old[4];
  restore.sa_handler = restore_and_end;
  sigemptyset(&restore.sa_mask);
  for (int i = 0; i < 4; ++i) ::sigaction(ending_signals[i], &restore, &old[i]);
  termios quiet = before;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  // Echo goes off before the prompt shows, so that nothing typed at once
  // is echoed or thrown away.
  if (::tcsetattr(tty, TCSAFLUSH, &quiet) != 0 || ::write(tty, prompt.data(), prompt.size()) < 0) {
    ::tcsetattr(tty, TCSANOW, &before);
    for (int i = 0; i < 4; ++i) ::sigaction(ending_signals[i], &old[i], nullptr);
    ::close(tty);
    return false;
  }
  answer.clear();
  char c;
  bool ok = false;
  for (;;) {
    const ssize_t n = ::read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      ok = true;
      break;
    }
    answer += c;
  }
  ::tcsetattr(tty, TCSANOW, &before);
  for (int i = 0; i < 4; ++i) ::sigaction(ending_signals[i], &old[i], nullptr);
  ::close(tty);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return ok;
}

}  // namespace mail::platform
