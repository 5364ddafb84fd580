// socket_service_win32.cpp -- the socket service over Windows Sockets 2.
//
// A send must never block on a stalled peer, yet the socket stays blocking
// for everything else: the socket is switched to non-blocking for the send
// call alone and back at once (Winsock cannot say how much a writable
// socket takes, so a blocking send of a large buffer could wait for ever).
// A peek that must not block looks first with a zero-time select.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "net/resolver_seam.h"
#include "net/socket_service.h"

namespace tegamix::net {

namespace {

constinit std::atomic<testing::Resolver> test_resolver{nullptr};

SOCKET as_socket(Socket s) noexcept { return static_cast<SOCKET>(static_cast<std::uint32_t>(s)); }

int io_size(std::size_t n) noexcept {
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// select on the socket alone; a zero wait only looks.
int select_one(Socket s, bool for_writing, std::int32_t milliseconds) noexcept {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(as_socket(s), &set);
  timeval limit;
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  // The first argument is only read by POSIX systems; no overflow for any s.
  const int count = static_cast<int>((static_cast<std::uint32_t>(s) + 1u) & 0x7FFFFFFFu);
  return ::select(count, for_writing ? nullptr : &set, for_writing ? &set : nullptr, nullptr,
                  &limit);
}

bool set_non_blocking(Socket s, bool on) noexcept {
  u_long mode = on ? 1 : 0;
  return ::ioctlsocket(as_socket(s), FIONBIO, &mode) == 0;
}

}  // namespace

bool start_service() noexcept {
  WSADATA data;
  return ::WSAStartup(0x0002, &data) == 0;
}

void release_service() noexcept { ::WSACleanup(); }

Socket open_stream() noexcept {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return no_socket;
  // The caller holds the number as an int. Windows keeps handle values
  // within 32 bits, and small; one that would not come back whole (or would
  // read as negative) is refused rather than handed out.
  if (s > static_cast<SOCKET>(INT32_MAX)) {
    ::closesocket(s);
    return no_socket;
  }
  return static_cast<Socket>(s);
}

bool parse_dotted(const char* host, Ipv4* address) noexcept {
  const unsigned long a = ::inet_addr(host);
  if (a == INADDR_NONE) return false;
  *address = static_cast<Ipv4>(a);
  return true;
}

bool for_each_address(const char* host, AddressVisitor visit, void* context) noexcept {
  if (const testing::Resolver fake = test_resolver.load()) return fake(host, visit, context);
  const hostent* entry = ::gethostbyname(host);
  if (entry == nullptr) return false;
  for (char** a = entry->h_addr_list; a != nullptr && *a != nullptr; ++a) {
    Ipv4 address;
    std::memcpy(&address, *a, sizeof address);
    if (visit(context, address)) break;
  }
  return true;
}

bool connect_to(Socket s, Ipv4 address, std::uint16_t port) noexcept {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = ::htons(port);
  in.sin_addr.s_addr = address;
  return ::connect(as_socket(s), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0;
}

void shutdown_both(Socket s) noexcept { ::shutdown(as_socket(s), SD_BOTH); }

std::int32_t close_socket(Socket s) noexcept { return ::closesocket(as_socket(s)) == 0 ? 0 : -1; }

bool wait_readable(Socket s, WaitTime w) noexcept {
  return select_one(s, false, w.milliseconds) != 0;
}
bool wait_writable(Socket s, WaitTime w) noexcept {
  return select_one(s, true, w.milliseconds) != 0;
}

std::int64_t peek_arrived(Socket s, byte* data, std::size_t n) noexcept {
  const int ready = select_one(s, false, 0);
  if (ready == 0) return would_block;
  const int r = ::recv(as_socket(s), reinterpret_cast<char*>(data), io_size(n), MSG_PEEK);
  return r == SOCKET_ERROR ? -1 : r;
}

std::int64_t receive(Socket s, byte* data, std::size_t n) noexcept {
  const int r = ::recv(as_socket(s), reinterpret_cast<char*>(data), io_size(n), 0);
  return r == SOCKET_ERROR ? -1 : r;
}

std::int64_t send_some(Socket s, const byte* data, std::size_t n) noexcept {
  if (!set_non_blocking(s, true)) return -1;
  const int r = ::send(as_socket(s), reinterpret_cast<const char*>(data), io_size(n), 0);
  const int error = r == SOCKET_ERROR ? ::WSAGetLastError() : 0;
  set_non_blocking(s, false);
  if (r != SOCKET_ERROR) return r;
  return error == WSAEWOULDBLOCK ? would_block : -1;
}

namespace testing {
void set_resolver(Resolver resolve) noexcept { test_resolver.store(resolve); }
}  // namespace testing

}  // namespace tegamix::net
