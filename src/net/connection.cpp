// connection.cpp
#include "net/connection.h"

#include "net/io_timeout.h"

namespace tegamix::net {

void set_iotimeout(std::int32_t seconds) noexcept {
  // One unsigned comparison: every negative value lands far above 270.
  const bool accepted = static_cast<std::uint32_t>(seconds) - 30u <= 270u;
  iotimeout.store(accepted ? seconds : 60, std::memory_order_relaxed);
}

namespace {

struct Attempt {
  Socket socket;
  std::uint16_t port;
  bool tried = false;
  bool connected = false;
  bool lost = false;  // no socket left to try with
};

// A socket whose connect failed tries no other address: POSIX leaves its
// state unspecified, and under Wine it cannot connect again. Each further
// address gets a fresh socket, and the one that failed is closed.
bool try_address(void* context, Ipv4 address) {
  auto& a = *static_cast<Attempt*>(context);
  if (a.tried) {
    close_socket(a.socket);
    a.socket = open_stream();
    if (a.socket == no_socket) {
      a.lost = true;
      return true;
    }
  }
  a.tried = true;
  a.connected = connect_to(a.socket, address, a.port);
  return a.connected;
}

}  // namespace

Socket open_connection(const char* host, std::int32_t port) noexcept {
  if (!start_service()) return no_socket;
  Attempt attempt{open_stream(), static_cast<std::uint16_t>(port & 0xFFFF)};
  if (attempt.socket == no_socket) {
    release_service();
    return no_socket;
  }
  Ipv4 address;
  if (parse_dotted(host, &address)) {
    attempt.connected = connect_to(attempt.socket, address, attempt.port);
  } else {
    for_each_address(host, try_address, &attempt);
  }
  if (attempt.connected) return attempt.socket;
  if (!attempt.lost) close_socket(attempt.socket);
  release_service();
  return no_socket;
}

std::int32_t close_connection(Socket s) noexcept {
  shutdown_both(s);
  const std::int32_t closed = close_socket(s);
  release_service();
  return closed;
}

}  // namespace tegamix::net
