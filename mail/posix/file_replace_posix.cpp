/*
 * Replaces a file's content by way of a temporary neighbour: the bytes are written and synced
 * under the name with ".new" added, then renamed over the target, and at last the folder is
 * synced. Until the rename the old file stays as it was, and a failed write or rename removes the
 * temporary one.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mail/file_replace.h"

namespace mail::platform {

bool replace_file(const std::string& path, std::string_view bytes, std::string& error) {
  const std::string temp = path + ".new";
  // O_TRUNC empties a leftover from an earlier run, and O_NOFOLLOW makes the open fail when the
  // name is a symbolic link.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  // Kept because close may change errno before the message is built.
  const int saved = errno;
  if (::close(fd) != 0 || !written) {
    error = "writing " + temp + " failed: " + std::strerror(written ? errno : saved);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + temp + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  // The rename lasts once the folder that holds the name is synced.
  const std::size_t slash = path.rfind('/');
  // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here comes after the rename, so the path already holds the new bytes although the
  // result is false.
  if (dir < 0 || ::fsync(dir) != 0) {
    error = "cannot sync " + folder + ": " + std::strerror(errno);
    if (dir >= 0) ::close(dir);
    return false;
  }
  ::close(dir);
  return true;
}

}  // namespace mail::platform
