// socket_service_posix.cpp -- the socket service over POSIX sockets.
//
// poll instead of select (descriptors of 1024 and more), MSG_NOSIGNAL on
// every send (a closed peer never raises SIGPIPE), MSG_DONTWAIT on sends and
// peeks while the socket itself stays blocking, getaddrinfo restricted to
// IPv4 in the resolver's order, and an interrupted wait retried for the time
// that remains.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "net/resolver_seam.h"
#include "net/socket_service.h"

namespace tegamix::net {

namespace {

constinit std::atomic<testing::Resolver> test_resolver{nullptr};

bool wait_for(Socket s, short events, WaitTime w) noexcept {
  // poll passes over a negative descriptor and would wait the full time;
  // Winsock's select fails at once on a number that is no socket.
  if (s < 0) return true;
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(w.milliseconds);
  int remaining = w.milliseconds;
  for (;;) {
    pollfd p{};
    p.fd = s;
    p.events = events;
    const int r = ::poll(&p, 1, remaining);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // a failed wait counts as ready
    // Rounded up: a part of a millisecond left is still waited for.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return false;
    remaining = static_cast<int>(left.count());
  }
}

std::int64_t io_result(ssize_t r) noexcept {
  if (r >= 0) return static_cast<std::int64_t>(r);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return would_block;
  return -1;
}

std::size_t io_size(std::size_t n) noexcept {
  return n > static_cast<std::size_t>(SSIZE_MAX) ? static_cast<std::size_t>(SSIZE_MAX) : n;
}

}  // namespace

bool start_service() noexcept { return true; }
void release_service() noexcept {}

Socket open_stream() noexcept {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The caller's number is a 32-bit integer; a descriptor is one as well.
  return s < 0 ? no_socket : static_cast<Socket>(s);
}

bool parse_dotted(const char* host, Ipv4* address) noexcept {
  const in_addr_t a = ::inet_addr(host);
  if (a == INADDR_NONE) return false;
  *address = static_cast<Ipv4>(a);
  return true;
}

bool for_each_address(const char* host, AddressVisitor visit, void* context) noexcept {
  if (const testing::Resolver fake = test_resolver.load()) return fake(host, visit, context);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &list) != 0) return false;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in in{};
    std::memcpy(&in, a->ai_addr, sizeof in);
    if (visit(context, static_cast<Ipv4>(in.sin_addr.s_addr))) break;
  }
  ::freeaddrinfo(list);
  return true;
}

bool connect_to(Socket s, Ipv4 address, std::uint16_t port) noexcept {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = static_cast<in_addr_t>(address);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0) return true;
  if (errno != EINTR) return false;
  // An interrupted connect goes on in the background; wait for its outcome.
  pollfd p{};
  p.fd = s;
  p.events = POLLOUT;
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  int error = 0;
  socklen_t len = sizeof error;
  return ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

void shutdown_both(Socket s) noexcept { ::shutdown(s, SHUT_RDWR); }

std::int32_t close_socket(Socket s) noexcept {
  // Winsock refuses a handle that is no socket; so do we, rather than close
  // a file of the host's that a wrong number happens to name.
  struct stat st;
  if (::fstat(s, &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
  return ::close(s) == 0 ? 0 : -1;
}

bool wait_readable(Socket s, WaitTime w) noexcept { return wait_for(s, POLLIN, w); }
bool wait_writable(Socket s, WaitTime w) noexcept { return wait_for(s, POLLOUT, w); }

std::int64_t peek_arrived(Socket s, byte* data, std::size_t n) noexcept {
  ssize_t r;
  do {
    r = ::recv(s, data, io_size(n), MSG_PEEK | MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  return io_result(r);
}

std::int64_t receive(Socket s, byte* data, std::size_t n) noexcept {
  ssize_t r;
  do {
    r = ::recv(s, data, io_size(n), 0);
  } while (r < 0 && errno == EINTR);
  const std::int64_t result = io_result(r);
  return result == would_block ? -1 : result;
}

std::int64_t send_some(Socket s, const byte* data, std::size_t n) noexcept {
  ssize_t r;
  do {
    r = ::send(s, data, io_size(n), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  return io_result(r);
}

namespace testing {
void set_resolver(Resolver resolve) noexcept { test_resolver.store(resolve); }
}  // namespace testing

}  // namespace tegamix::net
