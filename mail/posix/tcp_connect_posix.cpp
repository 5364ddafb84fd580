// tcp_connect_posix.cpp -- connect through getaddrinfo (IPv4 and IPv6), one
// address after another, each with a non-blocking connect and a bounded wait.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "mail/tcp_connect.h"

namespace mail::platform {
namespace {

std::string address_text(const sockaddr* a) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (a->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
  inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
}

bool is_loopback(const sockaddr* a) {
  if (a->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 24) == 127;
  if (a->sa_family != AF_INET6) return false;
  const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // An IPv4 address mapped into IPv6 keeps its four bytes at 12 to 15, so byte 12 is the one to
  // compare with 127.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// One address: the socket, or -1 with the reason.
int try_one(const addrinfo* a, long long ms, std::string& why) {
  const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
  if (s < 0) {
    why = std::strerror(errno);
    return -1;
  }
  // Kept so that the flags can be put back once connected; non-blocking mode is needed only to
  // bound the wait.
  const int flags = ::fcntl(s, F_GETFL);
  ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
  int r = ::connect(s, a->ai_addr, a->ai_addrlen);
  if (r != 0 && errno == EINPROGRESS) {
    // A fixed end on the steady clock: a poll cut short by a signal goes round again with only the
    // time that is left, and changes to the system clock do not matter.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      pollfd p{s, POLLOUT, 0};
      // With no time left poll is skipped and 0 stands for a timeout. A negative value would make
      // poll wait without limit.
      const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        why = ready == 0 ? "no answer in time" : std::strerror(errno);
        ::close(s);
        return -1;
      }
      // Being writable only means that the attempt is over. SO_ERROR tells how it ended, with 0
      // for a connection.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        why = std::strerror(err);
        ::close(s);
        return -1;
      }
      r = 0;
      break;
    }
  } else if (r != 0) {
    why = std::strerror(errno);
    ::close(s);
    return -1;
  }
  ::fcntl(s, F_SETFL, flags);
  return s;
}

}  // namespace

// The limit counts per address, so a host with three silent addresses can take three times
// ms_each, besides the name lookup. On failure out is left as it was.
bool connect_any(const std::string& host, int port, long long ms_each, Connected& out,
                 std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (r != 0) {
    error = "cannot find the host " + host + ": " + gai_strerror(r);
    return false;
  }
  // Built up as the addresses fail, so the final message lists each with its reason, the first
  // after ": " and the rest after "; ". A success clears it.
  error = "cannot connect to " + host;
  const char* sep = ": ";
  for (const addrinfo* a = list; a; a = a->ai_next) {
    std::string why;
    const int s = try_one(a, ms_each, why);
    if (s >= 0) {
      out.sock = s;
      // Both values are read from the list entry, so they must be taken before the list is freed.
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
