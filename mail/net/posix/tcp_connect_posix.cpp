// tcp_connect_posix.cpp -- the addresses of a name through getaddrinfo (IPv4
// and IPv6), and a non-blocking connect to one of them with a bounded wait.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "mail/net/tcp_connect.h"

namespace mail::platform {

// Appends to out without clearing it, in the order getaddrinfo gives, and adds nothing when the
// lookup fails.
bool resolve(const std::string& host, int port, std::vector<Address>& out, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (r != 0) {
    // getaddrinfo returns codes of its own, which strerror would misread.
    why = gai_strerror(r);
    return false;
  }
  for (const addrinfo* a = list; a; a = a->ai_next) {
    Address one;
    char text[INET6_ADDRSTRLEN] = "?";
    if (a->ai_family == AF_INET6) {
      const auto& ip = reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
      one.v6 = true;
      std::memcpy(one.ip, &ip, 16);
      inet_ntop(AF_INET6, &ip, text, sizeof text);
    } else if (a->ai_family == AF_INET) {
      const auto& ip = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
      // An IPv4 address fills only the first four bytes of ip.
      std::memcpy(one.ip, &ip, 4);
      inet_ntop(AF_INET, &ip, text, sizeof text);
    }
    one.ip_text = text;
    // An address too large for the fixed storage is passed over, so the copy below cannot run past
    // it.
    if (a->ai_addrlen > sizeof one.system) continue;
    // The socket address is copied byte for byte, because the list is freed before connect_one
    // hands it to connect.
    std::memcpy(one.system, a->ai_addr, a->ai_addrlen);
    one.system_size = static_cast<unsigned>(a->ai_addrlen);
    one.family = a->ai_family;
    one.socktype = a->ai_socktype;
    one.protocol = a->ai_protocol;
    out.push_back(std::move(one));
  }
  ::freeaddrinfo(list);
  return true;
}

// Gives a connected socket that the caller must close, or -1 with the reason in why; every failing
// path after the socket is made closes it first.
int connect_one(const Address& a, long long ms, std::string& why) {
  const int s = ::socket(a.family, a.socktype | SOCK_CLOEXEC, a.protocol);
  if (s < 0) {
    why = std::strerror(errno);
    return -1;
  }
  // The flags are kept so that the socket can go back to its first mode once connected: only the
  // connect itself is non-blocking.
  const int flags = ::fcntl(s, F_GETFL);
  ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
  int r = ::connect(s, reinterpret_cast<const sockaddr*>(a.system), a.system_size);
  if (r != 0 && errno == EINPROGRESS) {
    // The end is fixed once, so interruptions cannot stretch the wait: with 5000 ms and a signal
    // after 2000, the next poll gets about 3000.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      pollfd p{s, POLLOUT, 0};
      // With no time left, poll is not called, since a negative timeout would wait for ever; ready
      // is then 0, which reads as no answer in time.
      const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        // The reason is taken before close, which may change errno.
        why = ready == 0 ? "no answer in time" : std::strerror(errno);
        ::close(s);
        return -1;
      }
      // A socket turns writable when its connect fails as well as when it succeeds; SO_ERROR tells
      // which it was.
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
  // Mail protocols write a command and wait for its reply: without this the
  // last small write of a message (the final dot) waits out Nagle against the
  // server's delayed ACK, some 40 ms a message.
  const int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return s;
}

}  // namespace mail::platform
