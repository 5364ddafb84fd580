// tcp_connect.h -- a TCP connection of the mail layer's own, over IPv4 and
// IPv6, every address of a name tried in turn (the library's opensock is
// IPv4 only).
#pragma once

#include <memory>
#include <string>

#include "mail/transport.h"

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

struct Connected {
  int sock = -1;  // for the plain transport, which closes it
  bool loopback = false;
  std::string peer;
};
bool connect_any(const std::string& host, int port, long long ms_each, Connected& out,
                 std::string& error);

}  // namespace platform
}  // namespace mail
