// tcp_connect_win32.cpp -- connect through getaddrinfo (IPv4 and IPv6), one
// address after another, each with a non-blocking connect and a bounded wait.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "mail/tcp_connect.h"

namespace mail::platform {
namespace {

// Works on a copy with the port set to zero, which keeps it out of the system's text, then appends
// it in decimal. IPv6 gets brackets so that its own colons stay apart from the port's, as in
// "[::1]:25". Every family but AF_INET6 is read as IPv4.
std::string address_text(const sockaddr* a) {
  char text[INET6_ADDRSTRLEN] = "?";
  DWORD size = sizeof text;
  // WSAAddressToString writes the port too; the address alone is wanted.
  if (a->sa_family == AF_INET6) {
    sockaddr_in6 copy = *reinterpret_cast<const sockaddr_in6*>(a);
    const unsigned port = ntohs(copy.sin6_port);
    copy.sin6_port = 0;
    ::WSAAddressToStringA(reinterpret_cast<sockaddr*>(&copy), sizeof copy, nullptr, text, &size);
    return "[" + std::string(text) + "]:" + std::to_string(port);
  }
  sockaddr_in copy = *reinterpret_cast<const sockaddr_in*>(a);
  const unsigned port = ntohs(copy.sin_port);
  copy.sin_port = 0;
  ::WSAAddressToStringA(reinterpret_cast<sockaddr*>(&copy), sizeof copy, nullptr, text, &size);
  return std::string(text) + ":" + std::to_string(port);
}

bool is_loopback(const sockaddr* a) {
  if (a->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 24) == 127;
  if (a->sa_family != AF_INET6) return false;
  const unsigned char* b = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr.s6_addr;
  bool zero10 = true;
  for (int i = 0; i < 10; ++i) zero10 = zero10 && b[i] == 0;
  if (!zero10) return false;
  // After ten zero bytes two forms count: ::1, and an IPv4 address mapped into IPv6 (ff ff, then
  // four bytes) whose first byte is 127.
  bool loop = b[10] == 0 && b[11] == 0 && b[15] == 1;
  for (int i = 10; i < 15; ++i) loop = loop && b[i] == 0;
  return loop || (b[10] == 0xff && b[11] == 0xff && b[12] == 127);
}

std::string words(int code) { return "Winsock error " + std::to_string(code); }

// Returns a connected socket that the caller must close, or INVALID_SOCKET with the reason in
// `why` and nothing left open.
SOCKET try_one(const addrinfo* a, long long ms, std::string& why) {
  const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
  if (s == INVALID_SOCKET) {
    why = words(::WSAGetLastError());
    return INVALID_SOCKET;
  }
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
  if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
    const int e = ::WSAGetLastError();
    // WSAEWOULDBLOCK means the connect is under way; any other error is final.
    if (e != WSAEWOULDBLOCK) {
      why = e == WSAECONNREFUSED ? "refused" : words(e);
      ::closesocket(s);
      return INVALID_SOCKET;
    }
    // Winsock reports a finished connect as writable but a failed one in the exception set, so
    // without `failed` a refusal would look like a timeout.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // 2500 ms becomes 2 s and 500000 microseconds.
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    const int r = ::select(0, nullptr, &writable, &failed, &tv);
    int err = 0;
    int len = sizeof err;
    if (r > 0) ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (r <= 0 || err != 0 || FD_ISSET(s, &failed)) {
      why = r == 0 ? "no answer in time"
            : err == WSAECONNREFUSED ? "refused"
                                     : words(err ? err : ::WSAGetLastError());
      ::closesocket(s);
      return INVALID_SOCKET;
    }
  }
  // Back to blocking mode, which only the connect had to leave.
  u_long off = 0;
  ::ioctlsocket(s, FIONBIO, &off);
  return s;
}

}  // namespace

// The wait applies to each address, so a host with three silent ones can take three times
// `ms_each`.
bool connect_any(const std::string& host, int port, long long ms_each, Connected& out,
                 std::string& error) {
  // Runs once per process; later calls reuse the result, a failure included.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) {
    error = "Winsock cannot be started";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (r != 0) {
    error = "cannot find the host " + host + ": " + words(r);
    return false;
  }
  // Each failed address adds its reason, the first after ": " and the others after "; "; a success
  // clears the text.
  error = "cannot connect to " + host;
  const char* sep = ": ";
  for (const addrinfo* a = list; a; a = a->ai_next) {
    std::string why;
    const SOCKET s = try_one(a, ms_each, why);
    if (s != INVALID_SOCKET) {
      out.sock = static_cast<int>(s);
      // `a` points into the list, so its address must be read before the list is freed.
      out.loopback = is_loopback(a->ai_addr);
      out.peer = address_text(a->ai_addr);
      ::freeaddrinfo(list);
      error.clear();
      return true;
    }
    error += sep + address_text(a->ai_addr) + " " + why;
    sep = "; ";
  }
  ::freeaddrinfo(list);
  return false;
}

}  // namespace mail::platform
