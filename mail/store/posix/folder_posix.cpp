// folder_posix.cpp -- folders held open by descriptor; names resolved with
// the *at calls relative to it, O_NOFOLLOW and O_EXCL on every creation.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "mail/store/folder.h"

namespace mail::platform {
namespace {

int fd_of(std::intptr_t h) { return static_cast<int>(h); }

// Reads errno, so it has to run before another call can overwrite it.
std::string why(const std::string& what) { return what + ": " + std::strerror(errno); }

// Upper limits: the process's umask may take bits away from them.
mode_t file_mode(Access a) { return a == Access::user_only ? 0600 : 0666; }
mode_t folder_mode(Access a) { return a == Access::user_only ? 0700 : 0777; }

// The folder `name` in `dir` (AT_FDCWD: a path as it is), made first when
// asked; its descriptor, or -1 with `error` naming `path`.
int open_folder(int dir, const std::string& name, const std::string& path, bool create,
                Access access, int flags, std::string& error) {
  // A folder that is already there is no failure and keeps its mode; O_DIRECTORY below refuses
  // anything else of that name.
  if (create && ::mkdirat(dir, name.c_str(), folder_mode(access)) != 0 && errno != EEXIST) {
    error = why("cannot create " + path);
    return -1;
  }
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  if (fd < 0) error = why("cannot open the folder " + path);
  return fd;
}

// write may take only part of the bytes, so the rest is offered again. A return of 0 counts as
// failure, or the loop might never end.
bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Draws 64 random bytes at a time until the name is long enough. Byte 247 gives 247 % 62 = 61, the
// last letter; 248 to 255 are dropped, as they would make the first eight letters more frequent.
std::string random_name(std::size_t length) {
  static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name;
  unsigned char bytes[64];
  while (name.size() < length) {
    ssize_t got = ::getrandom(bytes, sizeof bytes, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // A kernel without getrandom: the C++ library's own source.
      std::random_device source;
      for (unsigned char& b : bytes) b = static_cast<unsigned char>(source());
      got = sizeof bytes;
    }
    for (ssize_t i = 0; i < got && name.size() < length; ++i)
      if (bytes[i] < 248) name += letters[bytes[i] % 62];  // 248 = 4 * 62: no bias
  }
  return name;
}

Folder::~Folder() {
  if (handle_ != -1) ::close(fd_of(handle_));
}

// The handle moves with its owner: the source is left at -1, so that its destructor does not close
// a descriptor now in use here.
Folder::Folder(Folder&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::close(fd_of(handle_));
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

bool Folder::is_open() const { return handle_ != -1; }

std::string Folder::path_of(const std::string& name) const { return path_ + "/" + name; }

// The new folder is opened before the old one is let go, so on failure this object still holds
// what it held.
bool Folder::open(const std::string& path, bool create, Access access, std::string& error) {
  // The folder named by the user is taken wherever its path leads.
  const int fd = open_folder(AT_FDCWD, path, path, create, access, 0, error);
  if (fd < 0) return false;
  *this = Folder();
  path_ = path;
  handle_ = fd;
  return true;
}

// As open(), but O_NOFOLLOW refuses a symbolic link at `name`. Path and descriptor are both taken
// before the reset, so `parent` may even be this same object.
bool Folder::open_in(const Folder& parent, const std::string& name, bool create, Access access,
                     std::string& error) {
  const std::string path = parent.path_of(name);
  const int fd = open_folder(fd_of(parent.handle_), name, path, create, access, O_NOFOLLOW, error);
  if (fd < 0) return false;
  *this = Folder();
  path_ = path;
  handle_ = fd;
  return true;
}

// Looks at the entry itself, so a symbolic link that leads nowhere still counts as there. A
// failure of any kind reads as not there.
bool Folder::has(const std::string& name) const {
  struct stat st;
  return ::fstatat(fd_of(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::names(std::vector<std::string>& into, std::string& error) const {
  into.clear();
  // Opens the folder anew, because closedir also closes the descriptor given to fdopendir; with
  // `handle_` itself the Folder would lose its own. The new descriptor also starts reading at the
  // first entry.
  const int fd = ::openat(fd_of(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!d) {
    if (fd >= 0) ::close(fd);
    error = why("cannot list " + path_);
    return false;
  }
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // which.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      into.emplace_back(e->d_name);
  }
  const bool ok = errno == 0;
  if (!ok) error = why("cannot list " + path_);
  ::closedir(d);
  return ok;
}

// With flags 0 this removes files and links but not folders.
bool Folder::remove(const std::string& name) const {
  return ::unlinkat(fd_of(handle_), name.c_str(), 0) == 0;
}

// Seconds since the last change of a regular file; -1 when it is missing or something else, such
// as a folder or a link. A time in the future counts as 0, so a clock set back never gives a
// negative age.
std::int64_t Folder::age(const std::string& name) const {
  struct stat st;
  if (::fstatat(fd_of(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return -1;
  const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
  return now > st.st_mtime ? now - static_cast<std::int64_t>(st.st_mtime) : 0;
}

// `missing` lets the caller tell a file that does not exist from one that cannot be read; `error`
// is set in both cases. When a read fails midway, `bytes` keeps the part already read.
bool Folder::read(const std::string& name, std::string& bytes, bool& missing,
                  std::string& error) const {
  missing = false;
  bytes.clear();
  const int fd = ::openat(fd_of(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    error = why("cannot read " + path_of(name));
    return false;
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = why("cannot read " + path_of(name));
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// The rename is atomic and takes the place of an existing `to`, so a reader sees the old file or
// the new one whole. Both folders must be on one file system.
bool Folder::replace(const std::string& from, const Folder& into, const std::string& to,
                     std::string& error) const {
  if (::renameat(fd_of(handle_), from.c_str(), fd_of(into.handle_), to.c_str()) == 0) return true;
  error = why("cannot move " + path_of(from) + " to " + into.path_of(to));
  return false;
}

// Syncs the folder's entries, not the contents of its files: a name made, moved or removed in it
// is durable only after this.
bool Folder::sync(std::string& error) const {
  if (::fsync(fd_of(handle_)) == 0) return true;
  error = why("cannot sync " + path_);
  return false;
}

NewFile::~NewFile() { discard(); }

// Gives up any unfinished file first, then tries up to 100 random names. Only a name already taken
// is worth another try; other errors end it at once.
bool NewFile::create(const Folder& folder, const std::string& prefix, const std::string& suffix,
                     Access access, std::string& error) {
  discard();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + random_name(16) + suffix;
    const int fd =
        ::openat(fd_of(folder.handle_), name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode(access));
    if (fd >= 0) {
      // Only a pointer is kept, so `folder` must outlive this file and stay at its address: write
      // errors, publish() and discard() all use it.
      folder_ = &folder;
      name_ = name;
      handle_ = fd;
      // From here until publish() or keep(), discard() and the destructor remove the file.
      done_ = false;
      return true;
    }
    if (errno != EEXIST) {
      error = why("cannot create a file in " + folder.path());
      return false;
    }
  }
  error = "cannot create a file in " + folder.path() + ": every name tried was taken";
  return false;
}

bool NewFile::write(std::string_view bytes, std::string& error) {
  if (write_whole(fd_of(handle_), bytes)) return true;
  error = why("writing " + folder_->path_of(name_) + " failed");
  return false;
}

bool NewFile::sync(std::string& error) {
  if (::fsync(fd_of(handle_)) == 0) return true;
  error = why("cannot sync " + folder_->path_of(name_));
  return false;
}

// Asks the system for the size through the open descriptor; -1 when that fails.
std::int64_t NewFile::size() const {
  struct stat st;
  return ::fstat(fd_of(handle_), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

std::string NewFile::path_to_self() const {
  // The system's name of an open descriptor, not a name in the folder.
  return "/dev/fd/" + std::to_string(fd_of(handle_));
}

// close can report a write error that came late, so its result counts. The handle is forgotten
// first, as a descriptor must not be closed twice even when close fails: its number may already
// belong to another file.
bool NewFile::close_handle(std::string& error) {
  const int fd = fd_of(handle_);
  handle_ = -1;
  if (::close(fd) == 0) return true;
  error = why("writing " + folder_->path_of(name_) + " failed");
  return false;
}

// Gives the file its final name by a hard link and then drops the temporary one; a rename would
// silently replace an existing file. When `taken` comes back true the file is still open under its
// temporary name, so the caller may try another name or discard it.
bool NewFile::publish(const Folder& into, const std::string& final_name, bool& taken,
                      std::string& error) {
  taken = false;
  // The device and inode of the open descriptor identify the file whatever happens to its name;
  // they are compared with the linked entry below.
  struct stat mine;
  if (::fstat(fd_of(handle_), &mine) != 0) {
    error = why("cannot look at " + folder_->path_of(name_));
    return false;
  }
  // link fails when the name exists, a link planted there included.
  if (::linkat(fd_of(folder_->handle_), name_.c_str(), fd_of(into.handle_), final_name.c_str(),
               0) != 0) {
    taken = errno == EEXIST;
    error = why("cannot name " + into.path_of(final_name));
    return false;
  }
  // The temporary name could have been swapped for another entry by someone
  // who may write in the folder: what now has the final name must be this
  // file.
  struct stat linked;
  if (::fstatat(fd_of(into.handle_), final_name.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
      linked.st_dev != mine.st_dev || linked.st_ino != mine.st_ino) {
    ::unlinkat(fd_of(into.handle_), final_name.c_str(), 0);
    error = folder_->path_of(name_) + " was replaced by someone else while it was written";
    discard();
    return false;
  }
  ::unlinkat(fd_of(folder_->handle_), name_.c_str(), 0);
  // The temporary name is gone, so discard() must not unlink it again.
  done_ = true;
  return close_handle(error);
}

// Leaves the file under the name create() gave it and only closes it; it is not synced here.
bool NewFile::keep(std::string& error) {
  done_ = true;
  return close_handle(error);
}

// May be called again or before any create(): the handle is then -1, and `done_` or the null
// `folder_` prevents the unlink.
void NewFile::discard() {
  if (handle_ != -1) {
    ::close(fd_of(handle_));
    handle_ = -1;
  }
  if (!done_ && folder_) ::unlinkat(fd_of(folder_->handle_), name_.c_str(), 0);
  done_ = true;
}

// Closing the descriptor releases the lock, as the system also does when the process dies. The
// lock file stays; its presence alone means nothing.
Lock::~Lock() {
  if (handle_ != -1) ::close(fd_of(handle_));
}

// Never waits: LOCK_NB makes a held lock fail at once. flock belongs to the opened file, not the
// process, so a second take() in this same process is refused as well. The loop repeats only after
// an interrupting signal.
bool Lock::take(const Folder& folder, const std::string& name, std::string& error) {
  const int fd = ::openat(fd_of(folder.handle_), name.c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = why("cannot open " + folder.path_of(name));
    return false;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    error = errno == EWOULDBLOCK
                ? folder.path_of(name) + " is held by another tegamix at work in " + folder.path()
                : why("cannot lock " + folder.path_of(name));
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

AppendFile::~AppendFile() { close(); }

// Lets go of a file opened before. O_APPEND makes the system put each write at the file's current
// end, so existing lines are not overwritten.
bool AppendFile::open(const Folder& folder, const std::string& name, Access access,
                      std::string& error) {
  close();
  path_ = folder.path_of(name);
  const int fd =
      ::openat(fd_of(folder.handle_), name.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, file_mode(access));
  if (fd < 0) {
    error = why("cannot open " + path_);
    return false;
  }
  handle_ = fd;
  return true;
}

// True only once the bytes are synced, which makes every call cost an fsync; lines that belong
// together are better given in one call. After a failure, part of them may be in the file.
bool AppendFile::append(std::string_view bytes, std::string& error) {
  if (write_whole(fd_of(handle_), bytes) && ::fsync(fd_of(handle_)) == 0) return true;
  error = why("writing " + path_ + " failed");
  return false;
}

// Resetting the handle makes a second close harmless, as when the destructor follows a close by
// hand.
void AppendFile::close() {
  if (handle_ != -1) ::close(fd_of(handle_));
  handle_ = -1;
}

}  // namespace mail::platform
