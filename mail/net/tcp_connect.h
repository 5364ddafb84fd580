// tcp_connect.h -- a TCP connection of the mail layer's own, over IPv4 and
// IPv6, every address of a name tried in turn (the library's opensock is
// IPv4 only).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mail/net/transport.h"

namespace mail {

struct Connection {
  std::unique_ptr<Transport> transport;
  // Whether the address that answered is a loopback one (127.0.0.0/8, ::1),
  // where credentials may go without encryption.
  bool loopback = false;
  // That address and port as text, for messages.
  std::string peer;
};

// Connects to `host` (a name, an IPv4 address or an IPv6 address without
// brackets) at `port`, trying each of its addresses in the resolver's order,
// each for at most the patience's wait. False with `error` naming every
// address's failure.
bool connect_tcp(const std::string& host, int port, Patience patience, Connection& out,
                 std::string& error);

namespace platform {

// One address of a name, as the resolver gave it.
struct Address {
  bool v6 = false;
  unsigned char ip[16] = {};  // IPv4 in the first four bytes
  std::string ip_text;        // the address alone, as the system writes it
  // The system's socket address, kept for the connect.
  alignas(16) unsigned char system[128] = {};
  unsigned system_size = 0;
  int family = 0, socktype = 0, protocol = 0;
};
// The addresses of `host` at `port` in the resolver's order; false with the
// resolver's reason.
bool resolve(const std::string& host, int port, std::vector<Address>& out, std::string& why);
// A connected socket for one address within `ms`, or -1 with the reason.
int connect_one(const Address& a, long long ms, std::string& why);

}  // namespace platform
}  // namespace mail
