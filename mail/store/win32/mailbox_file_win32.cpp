// mailbox_file_win32.cpp -- an mbox under LockFileEx and FILE.lock.
#include <windows.h>

#include <thread>

#include "mail/core/win32/wide.h"
#include "mail/store/mailbox_file.h"

namespace mail::platform {
namespace {

// The open file is kept in handle_ as an integer, and this gives it back its Windows type. The
// value -1 is INVALID_HANDLE_VALUE in that form and stands for no open file.
HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Reads the thread's last error before doing anything else, so it has to be called straight after
// the call that failed; another Windows call in between could replace the code.
std::string why(const std::string& what) {
  const DWORD code = GetLastError();
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  // System messages end in a full stop and a line break, which would sit badly inside a longer
  // message: "Access is denied.\r\n" becomes "Access is denied".
  while (n > 0 &&
         (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
    text[--n] = '\0';
  return what + ": " + (n ? std::string(text) : "error " + std::to_string(code));
}

// A lock file that holds the id of a process that no longer runs was left by
// a run of ours that was killed: it goes. Any other is never removed here.
bool left_by_a_dead_run(const std::string& path) {
  HANDLE f = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char text[32] = {};
  DWORD n = 0;
  const BOOL read = ReadFile(f, text, sizeof text - 1, &n, nullptr);
  CloseHandle(f);
  // The text has to be digits and a closing newline, as lock() writes it: "4321\n" passes with n =
  // 5. An empty file, or one in another form, tells nothing about its owner, so it is left alone.
  if (!read || n < 2 || text[n - 1] != '\n') return false;
  DWORD pid = 0;
  for (DWORD i = 0; i + 1 < n; ++i) {
    if (text[i] < '0' || text[i] > '9' || pid > (1u << 30)) return false;
    pid = pid * 10 + static_cast<DWORD>(text[i] - '0');
  }
  // A process handle is signalled once the process ends, so a wait of zero that times out means it
  // still runs. ERROR_INVALID_PARAMETER is the answer for an id that no process has; any other
  // failure, such as access denied, counts as a live owner.
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (p) {
    const bool running = WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
    CloseHandle(p);
    if (running) return false;
  } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
    return false;  // there, but not ours to look at
  }
  return DeleteFileW(wide(path).c_str()) != 0;
}

}  // namespace

MailboxFile::~MailboxFile() { close(); }

// Closes the file opened before, while path_ still names it, since unlock() builds the name of
// FILE.lock from path_. A path with nothing there passes the attribute check and is created by
// OPEN_ALWAYS.
bool MailboxFile::open(const std::string& path, std::string& error) {
  close();
  path_ = path;
  const DWORD a = GetFileAttributesW(wide(path).c_str());
  if (a != INVALID_FILE_ATTRIBUTES &&
      (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    error = "the mbox " + path + " is not a regular file";
    return false;
  }
  // Other programs may read and write the file while it is open here, so keeping writers apart is
  // the work of lock(). Delete sharing is not granted, so the mbox cannot be renamed or deleted
  // under the handle.
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = why("cannot open the mbox " + path);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

// Takes the lock on the file first and FILE.lock second, and returns true only with both held. The
// deadline is looked at after a failed try, so a wait of zero still makes one attempt; a wait of
// 120 ms tries at about 0, 50, 100 and 150 ms.
bool MailboxFile::lock(std::chrono::milliseconds wait, std::string& error) {
  const auto until = std::chrono::steady_clock::now() + wait;
  const std::string dotlock = path_ + ".lock";
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &at)) {
      // Set before FILE.lock is attempted, so that unlock() on the failure paths below releases
      // the file.
      locked_ = true;
      // Our process id written first under a name of our own, then moved to
      // FILE.lock (which fails when it exists): a lock file is never there
      // without the id that shows whose it is.
      const std::string mine = dotlock + "." + std::to_string(GetCurrentProcessId());
      HANDLE d = CreateFileW(wide(mine).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (d == INVALID_HANDLE_VALUE) {
        // The message is made before unlock(), whose own Windows calls could change the last
        // error.
        error = why("cannot make " + mine);
        unlock();
        return false;
      }
      const std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
      DWORD done = 0;
      const bool written =
          WriteFile(d, pid.data(), static_cast<DWORD>(pid.size()), &done, nullptr) &&
          done == pid.size();
      // The handle shares nothing, so the move below would fail while it is open.
      CloseHandle(d);
      const bool moved =
          written && MoveFileExW(wide(mine).c_str(), wide(dotlock).c_str(), MOVEFILE_WRITE_THROUGH);
      // Saved here because the DeleteFileW below may overwrite it; SetLastError puts it back for
      // why(). A short write may leave no error code, so it gets one of its own.
      const DWORD failure = moved ? 0 : written ? GetLastError() : ERROR_WRITE_FAULT;
      if (moved) {
        dotlocked_ = true;
        return true;
      }
      DeleteFileW(wide(mine).c_str());
      const bool exists = failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS;
      // With the stale file gone the next try starts at once, without the sleep or the deadline
      // check. dotlocked_ is still false here, so unlock() frees only the lock on the file.
      if (exists && left_by_a_dead_run(dotlock)) {
        unlock();
        continue;
      }
      if (!exists) {
        SetLastError(failure);
        error = why("cannot make " + dotlock);
        unlock();
        return false;
      }
      // The file is let go before sleeping, so that the owner of FILE.lock can lock it and finish
      // its work.
      unlock();
      if (std::chrono::steady_clock::now() >= until) {
        error = dotlock +
                " is there: another program is writing the mbox (if none is, one "
                "that stopped left it; remove it)";
        return false;
      }
    } else if (GetLastError() != ERROR_LOCK_VIOLATION) {
      error = why("cannot lock " + path_);
      return false;
    } else if (std::chrono::steady_clock::now() >= until) {
      error = "another program holds a lock on " + path_;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Deletes FILE.lock only when this object made it, and does so while the file is still locked. The
// flags make a second call harmless. The range must match the one given to LockFileEx.
void MailboxFile::unlock() {
  if (dotlocked_) DeleteFileW(wide(path_ + ".lock").c_str());
  dotlocked_ = false;
  if (locked_) {
    OVERLAPPED at{};
    UnlockFileEx(handle_of(handle_), 0, MAXDWORD, MAXDWORD, &at);
  }
  locked_ = false;
}

std::int64_t MailboxFile::size() const {
  LARGE_INTEGER s;
  return handle_ != -1 && GetFileSizeEx(handle_of(handle_), &s) ? s.QuadPart : -1;
}

// Returns the byte as 0 to 255, or -1 when the file is empty, not open or unreadable. The offset
// is split into two halves: for a size of 0x100000001 the last byte is at Offset 0, OffsetHigh 1.
int MailboxFile::last_byte() const {
  const std::int64_t end = size();
  if (end <= 0) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>((end - 1) & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>((end - 1) >> 32);
  unsigned char c = 0;
  DWORD got = 0;
  if (!ReadFile(handle_of(handle_), &c, 1, &got, &at) || got != 1) return -1;
  return c;
}

// Reaching the end of the file is no failure: the result is true and `into` is cut to what was
// read, so the caller must look at its size. Reads go in pieces of at most 1 MiB, so 2.5 MiB takes
// three.
bool MailboxFile::read_at(std::int64_t at, std::size_t size, std::string& into) const {
  into.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const std::int64_t where = at + static_cast<std::int64_t>(got);
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(where & 0xFFFFFFFF);
    o.OffsetHigh = static_cast<DWORD>(where >> 32);
    const DWORD chunk = size - got > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size - got);
    DWORD n = 0;
    if (!ReadFile(handle_of(handle_), into.data() + got, chunk, &n, &o)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return false;
    }
    if (n == 0) break;
    got += n;
  }
  into.resize(got);
  return true;
}

// Seeks to the end each time, because the reads above move the file pointer. After a failure part
// of `bytes` may already be in the file; truncate() to the earlier size takes it off. Nothing is
// flushed here, which is left to sync().
bool MailboxFile::append(std::string_view bytes, std::string& error) {
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(handle_of(handle_), zero, nullptr, FILE_END)) {
    error = why("writing the mbox " + path_ + " failed");
    return false;
  }
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD done = 0;
    if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &done, nullptr) || done == 0) {
      error = why("writing the mbox " + path_ + " failed");
      return false;
    }
    bytes.remove_prefix(done);
  }
  return true;
}

bool MailboxFile::sync(std::string& error) {
  if (FlushFileBuffers(handle_of(handle_))) return true;
  error = why("putting the mbox " + path_ + " on disk failed");
  return false;
}

bool MailboxFile::truncate(std::int64_t size, std::string& error) {
  LARGE_INTEGER at;
  at.QuadPart = size;
  // SetEndOfFile cuts at the file pointer, so the seek has to come first.
  if (SetFilePointerEx(handle_of(handle_), at, nullptr, FILE_BEGIN) &&
      SetEndOfFile(handle_of(handle_)) && FlushFileBuffers(handle_of(handle_)))
    return true;
  error = why("cutting the mbox " + path_ + " back failed");
  return false;
}

// The locks go first, since unlock() needs the open handle.
void MailboxFile::close() {
  unlock();
  if (handle_ != -1) CloseHandle(handle_of(handle_));
  handle_ = -1;
}

}  // namespace mail::platform
