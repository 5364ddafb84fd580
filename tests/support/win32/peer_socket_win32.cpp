#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/peer_socket.h"

namespace tegamix_test {

namespace {
SOCKET as_socket(PeerSocket s) { return static_cast<SOCKET>(s); }
// 127.0.0.1 at port (0: any free one).
sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in.sin_port = htons(port);
  return in;
}
}  // namespace

// A new stream socket, under a start of its own.
SOCKET new_socket() {
  start_peer_sockets();
  return ::socket(AF_INET, SOCK_STREAM, 0);
}

// A start for every listener and connection of the tests, never released:
// closesock releases one start whatever the number it was given, so a test
// that closes numbers that are no sockets spends starts it must have.
void start_peer_sockets() {
  WSADATA data;
  ::WSAStartup(0x0202, &data);
}

PeerSocket listen_loopback(std::uint16_t* port) {
  const SOCKET s = new_socket();
  if (s == INVALID_SOCKET) return no_peer;
  sockaddr_in in = loopback_address(0);
  int len = sizeof in;
  if (::bind(s, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
    ::closesocket(s);
    return no_peer;
  }
  *port = ntohs(in.sin_port);
  return static_cast<PeerSocket>(s);
}

PeerSocket accept_one(PeerSocket listener) {
  const SOCKET s = ::accept(as_socket(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? no_peer : static_cast<PeerSocket>(s);
}

PeerSocket connect_loopback(std::uint16_t port) {
  const SOCKET s = new_socket();
  if (s == INVALID_SOCKET) return no_peer;
  sockaddr_in in = loopback_address(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
    ::closesocket(s);
    return no_peer;
  }
  return static_cast<PeerSocket>(s);
}

bool peer_send(PeerSocket s, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const int r = ::send(as_socket(s), p, static_cast<int>(n > 65536 ? 65536 : n), 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

long peer_recv(PeerSocket s, void* data, std::size_t n) {
  return ::recv(as_socket(s), static_cast<char*>(data), static_cast<int>(n), 0);
}

long peer_pending(PeerSocket s) {
  u_long n = 0;
  return ::ioctlsocket(as_socket(s), FIONREAD, &n) == 0 ? static_cast<long>(n) : 0;
}

void peer_close(PeerSocket s) { ::closesocket(as_socket(s)); }

void peer_reset(PeerSocket s) {
  linger l{1, 0};
  ::setsockopt(as_socket(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  ::closesocket(as_socket(s));
}

void peer_small_receive_buffer(PeerSocket s) {
  const int size = 1;
  ::setsockopt(as_socket(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size),
               sizeof size);
}

}  // namespace tegamix_test
