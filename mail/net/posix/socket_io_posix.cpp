/*
 * Wraps poll, recv and send on a socket and turns their results into a few plain answers. Waiting
 * and transferring are separate calls. An interrupted wait comes back as timed out, while an
 * interrupted transfer or peek is simply tried again.
 */
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "mail/net/socket_io.h"

namespace mail::platform {
namespace {

Ready wait_for(int sock, short events, long long ms) {
  pollfd p{sock, events, 0};
  // poll takes an int and waits without end on a negative one, so the time is held between 0 and
  // 2'000'000'000 ms.
  const int r = ::poll(&p, 1,
                       ms < 0               ? 0
                       : ms > 2'000'000'000 ? 2'000'000'000
                                            : static_cast<int>(ms));
  // poll also reports errors and hang-ups here, so yes means only that the next call on the socket
  // will tell.
  if (r > 0) return Ready::yes;
  if (r == 0) return Ready::timed_out;
  // An interrupted wait is the caller's to repeat for the time that remains.
  return errno == EINTR ? Ready::timed_out : Ready::failed;
}

}  // namespace

Ready wait_readable(int sock, long long ms) { return wait_for(sock, POLLIN, ms); }
Ready wait_writable(int sock, long long ms) { return wait_for(sock, POLLOUT, ms); }

long long receive_some(int sock, char* into, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(sock, into, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

long long send_some(int sock, const char* bytes, std::size_t size) {
  for (;;) {
    // Without this flag, sending to a closed connection would raise SIGPIPE, which ends the
    // process by default.
    const ssize_t n = ::send(sock, bytes, size, MSG_NOSIGNAL);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads errno, so it has to be called before another system call can change it.
std::string socket_error() { return std::strerror(errno); }

Waiting peek(int sock) {
  char byte;
  for (;;) {
    // Looks at one byte without taking it from the stream and without waiting for it.
    const ssize_t n = ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return Waiting::data;
    if (n == 0) return Waiting::closed;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Waiting::nothing : Waiting::failed;
  }
}

}  // namespace mail::platform
