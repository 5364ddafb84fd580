/*
 * Blocking TCP over IPv4 loopback for the far end of the tests' connections. listen_loopback binds
 * and listens before it returns, so a client can connect before accept_one runs. Descriptors
 * travel as PeerSocket values, and the caller owns each one until peer_close or peer_reset ends
 * it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/peer_socket.h"

namespace tegamix_test {

namespace {
// 127.0.0.1 at port (0: any free one).
sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in.sin_port = htons(port);
  return in;
}
}  // namespace

void start_peer_sockets() {
  // The tests' own sends to closed peers must not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
}

PeerSocket listen_loopback(std::uint16_t* port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return no_peer;
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in in = loopback_address(0);
  socklen_t len = sizeof in;
  // Binding to port 0 lets the kernel pick a free port; getsockname then overwrites `in` with the
  // real one, which is handed back below.
  if (::bind(s, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
    ::close(s);
    return no_peer;
  }
  *port = ntohs(in.sin_port);
  return s;
}

PeerSocket accept_one(PeerSocket listener) {
  int s;
  do {
    s = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  return s < 0 ? no_peer : s;
}

PeerSocket connect_loopback(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return no_peer;
  sockaddr_in in = loopback_address(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
    ::close(s);
    return no_peer;
  }
  return s;
}

bool peer_send(PeerSocket s, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // A send may take only part of the data, so the loop advances by r: if 4 of 10 bytes go, the
    // next turn sends 6.
    const ssize_t r = ::send(static_cast<int>(s), p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

long peer_recv(PeerSocket s, void* data, std::size_t n) {
  ssize_t r;
  do {
    r = ::recv(static_cast<int>(s), data, n, 0);
  } while (r < 0 && errno == EINTR);
  return static_cast<long>(r);
}

long peer_pending(PeerSocket s) {
  int n = 0;
  return ::ioctl(static_cast<int>(s), FIONREAD, &n) == 0 ? n : 0;
}

void peer_close(PeerSocket s) { ::close(static_cast<int>(s)); }

void peer_reset(PeerSocket s) {
  // Linger on with zero seconds makes the close drop unsent data and send a reset.
  linger l{1, 0};
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(static_cast<int>(s));
}

void peer_small_receive_buffer(PeerSocket s) {
  // The kernel raises a size of 1 to its own minimum.
  const int size = 1;
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

}  // namespace tegamix_test
