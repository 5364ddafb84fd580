// mailbox_file_posix.cpp -- an mbox under an fcntl write lock and FILE.lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "mail/store/mailbox_file.h"

namespace mail::platform {
namespace {

int fd_of(std::intptr_t h) { return static_cast<int>(h); }
std::string why(const std::string& what) { return what + ": " + std::strerror(errno); }

// A lock file that holds the id of a process that no longer exists on this
// machine was left by a run of ours that was killed: it goes. Any other
// (another program's, without an id) is never removed here.
bool left_by_a_dead_run(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so a link standing at this path counts as
  // not ours and stays.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  // "4312\n" reads as n = 5 and goes on to the digit check; a failed read (-1), an empty file and
  // a lone LF stop here.
  if (n < 2 || text[n - 1] != '\n') return false;
  long pid = 0;
  for (ssize_t i = 0; i + 1 < n; ++i) {
    if (text[i] < '0' || text[i] > '9' || pid > 1 << 30) return false;
    pid = pid * 10 + (text[i] - '0');
  }
  // Signal 0 is not delivered, it only asks whether the process exists. ESRCH alone means it is
  // gone; EPERM means it lives under another user, and the lock stays. Zero is refused first
  // because kill() would take it as our own process group.
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

MailboxFile::~MailboxFile() { close(); }

bool MailboxFile::open(const std::string& path, std::string& error) {
  close();
  path_ = path;
  // O_APPEND puts each write at the end the file has at that moment, so append() needs no seek and
  // a truncate() in between does no harm.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno == ELOOP ? "the mbox " + path + " is a symbolic link; it is not followed"
                           : why("cannot open the mbox " + path);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "the mbox " + path + " is not a regular file";
    return false;
  }
  handle_ = fd;
  return true;
}

// Takes the fcntl lock first, then FILE.lock, and holds both or neither on return. It polls with
// F_SETLK, as a blocking call could outlast `wait`; the deadline is looked at only after a failed
// try, so a wait of 0 still tries once.
bool MailboxFile::lock(std::chrono::milliseconds wait, std::string& error) {
  const auto until = std::chrono::steady_clock::now() + wait;
  const std::string dotlock = path_ + ".lock";
  for (;;) {
    // Start and length stay 0, which means the whole file, bytes appended later included. The lock
    // belongs to the process: closing any other descriptor of the same mbox in this process would
    // drop it.
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (::fcntl(fd_of(handle_), F_SETLK, &l) == 0) {
      // Set before FILE.lock is tried, so that unlock() on the failure paths below gives the fcntl
      // lock back.
      locked_ = true;
      // Our process id written first under a name of our own, then linked
      // to FILE.lock (which fails when it exists, also over NFS): a lock
      // file is never there without the id that shows whose it is.
      const std::string mine = dotlock + "." + std::to_string(::getpid());
      const int fd =
          ::open(mine.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        error = why("cannot make " + mine);
        unlock();
        return false;
      }
      const std::string pid = std::to_string(::getpid()) + "\n";
      const bool written = ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
      ::close(fd);
      const bool linked = written && ::link(mine.c_str(), dotlock.c_str()) == 0;
      // Saved here because the unlink below may overwrite errno.
      const int link_errno = errno;
      ::unlink(mine.c_str());
      if (linked) {
        dotlocked_ = true;
        return true;
      }
      // After a short write link() was not called and errno may be stale, so EIO stands for that
      // failure.
      const int failure = written ? link_errno : EIO;
      // The dead run's file is gone now, so the next try follows without a sleep; the fcntl lock
      // is released first because the loop takes it anew.
      if (failure == EEXIST && left_by_a_dead_run(dotlock)) {
        unlock();
        continue;
      }
      if (failure != EEXIST) {
        errno = failure;
        error = why("cannot make " + dotlock);
        unlock();
        return false;
      }
      // Nothing is held during the sleep: a program that has FILE.lock and wants the fcntl lock
      // next could otherwise never finish, and both would wait for each other.
      unlock();
      if (std::chrono::steady_clock::now() >= until) {
        error = dotlock +
                " is there: another program is writing the mbox (if none is, one "
                "that stopped left it; remove it)";
        return false;
      }
    } else if (errno != EACCES && errno != EAGAIN) {
      error = why("cannot lock " + path_);
      return false;
    } else if (std::chrono::steady_clock::now() >= until) {
      error = "another program holds a lock on " + path_;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Releases in reverse order of taking. The flags make it harmless when nothing is held, and keep
// it from removing a FILE.lock that another program made.
void MailboxFile::unlock() {
  if (dotlocked_) ::unlink((path_ + ".lock").c_str());
  dotlocked_ = false;
  if (locked_) {
    struct flock l {};
    l.l_type = F_UNLCK;
    l.l_whence = SEEK_SET;
    ::fcntl(fd_of(handle_), F_SETLK, &l);
  }
  locked_ = false;
}

std::int64_t MailboxFile::size() const {
  struct stat st;
  return handle_ != -1 && ::fstat(fd_of(handle_), &st) == 0 ? st.st_size : -1;
}

// Gives the byte as 0 to 255, so that 0xFF (255) stays apart from -1, the answer for an empty file
// or a failure.
int MailboxFile::last_byte() const {
  const std::int64_t end = size();
  unsigned char c = 0;
  if (end <= 0 || ::pread(fd_of(handle_), &c, 1, static_cast<off_t>(end - 1)) != 1) return -1;
  return c;
}

// Meeting the end of the file is no failure: 100 bytes asked for at 950 of a 1000-byte file give
// true and 50 bytes. Callers must look at the size of `into`; after false its content means
// nothing.
bool MailboxFile::read_at(std::int64_t at, std::size_t size, std::string& into) const {
  into.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_of(handle_), into.data() + got, size - got,
                              static_cast<off_t>(at + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  into.resize(got);
  return true;
}

// A write may take only part of the bytes, so the loop sends the rest. On failure the part already
// written stays in the mbox; a size() taken beforehand tells truncate() where to cut.
bool MailboxFile::append(std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_of(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = why("writing the mbox " + path_ + " failed");
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool MailboxFile::sync(std::string& error) {
  if (::fsync(fd_of(handle_)) == 0) return true;
  error = why("putting the mbox " + path_ + " on disk failed");
  return false;
}

// The fsync makes the shorter length last through a crash; without it the cut bytes could be back
// afterwards.
bool MailboxFile::truncate(std::int64_t size, std::string& error) {
  if (::ftruncate(fd_of(handle_), static_cast<off_t>(size)) == 0 && ::fsync(fd_of(handle_)) == 0)
    return true;
  error = why("cutting the mbox " + path_ + " back failed");
  return false;
}

// The locks go first, since unlock() still needs the descriptor. With handle_ at -1 a second call
// does nothing, which open() and the destructor rely on.
void MailboxFile::close() {
  unlock();
  if (handle_ != -1) ::close(fd_of(handle_));
  handle_ = -1;
}

}  // namespace mail::platform
