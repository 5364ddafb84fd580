// tcp_connect_win32.cpp -- the addresses of a name through getaddrinfo (IPv4
// and IPv6), and a non-blocking connect to one of them with a bounded wait.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>

#include "mail/net/tcp_connect.h"

namespace mail::platform {
namespace {

std::string words(int code) { return "Winsock error " + std::to_string(code); }

}  // namespace

bool resolve(const std::string& host, int port, std::vector<Address>& out, std::string& why) {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) {
    why = "Winsock cannot be started";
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
    why = words(r);
    return false;
  }
  for (const addrinfo* a = list; a; a = a->ai_next) {
    Address one;
    if (a->ai_addrlen > sizeof one.system) continue;
    std::memcpy(one.system, a->ai_addr, a->ai_addrlen);
    one.system_size = static_cast<unsigned>(a->ai_addrlen);
    char text[INET6_ADDRSTRLEN] = "?";
    DWORD size = sizeof text;
    // WSAAddressToString writes the port too; the address alone is wanted.
    if (a->ai_family == AF_INET6) {
      sockaddr_in6 copy = *reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      one.v6 = true;
      std::memcpy(one.ip, &copy.sin6_addr, 16);
      copy.sin6_port = 0;
      ::WSAAddressToStringA(reinterpret_cast<sockaddr*>(&copy), sizeof copy, nullptr, text, &size);
    } else if (a->ai_family == AF_INET) {
      sockaddr_in copy = *reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      std::memcpy(one.ip, &copy.sin_addr, 4);
      copy.sin_port = 0;
      ::WSAAddressToStringA(reinterpret_cast<sockaddr*>(&copy), sizeof copy, nullptr, text, &size);
    }
    one.ip_text = text;
    one.family = a->ai_family;
    one.socktype = a->ai_socktype;
    one.protocol = a->ai_protocol;
    out.push_back(std::move(one));
  }
  ::freeaddrinfo(list);
  return true;
}

int connect_one(const Address& a, long long ms, std::string& why) {
  const SOCKET s = ::socket(a.family, a.socktype, a.protocol);
  if (s == INVALID_SOCKET) {
    why = words(::WSAGetLastError());
    return -1;
  }
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
  if (::connect(s, reinterpret_cast<const sockaddr*>(a.system), static_cast<int>(a.system_size)) !=
      0) {
    const int e = ::WSAGetLastError();
    if (e != WSAEWOULDBLOCK) {
      why = e == WSAECONNREFUSED ? "refused" : words(e);
      ::closesocket(s);
      return -1;
    }
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    const int r = ::select(0, nullptr, &writable, &failed, &tv);
    int err = 0;
    int len = sizeof err;
    if (r > 0) ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (r <= 0 || err != 0 || FD_ISSET(s, &failed)) {
      why = r == 0                   ? "no answer in time"
            : err == WSAECONNREFUSED ? "refused"
                                     : words(err ? err : ::WSAGetLastError());
      ::closesocket(s);
      return -1;
    }
  }
  u_long off = 0;
  ::ioctlsocket(s, FIONBIO, &off);
  // A command and its reply each way: no waiting on Nagle for the last small
  // write of a message.
  const BOOL nodelay = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay),
               sizeof nodelay);
  // The library's closesock ends this socket with one WSACleanup, as it
  // ends one of its own opensock's: the start it gives back is taken here,
  // or the second connection of a run would find Winsock stopped.
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    why = "Winsock cannot be started";
    ::closesocket(s);
    return -1;
  }
  // The plain transport keeps sockets as int, as the library does.
  return static_cast<int>(s);
}

}  // namespace mail::platform
