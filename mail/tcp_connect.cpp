// tcp_connect.cpp -- the connection under every conversation: the platform's
// connect, then the plain transport over its socket.
#include "mail/tcp_connect.h"

namespace mail {

bool connect_tcp(const std::string& host, int port, Patience patience, Connection& out,
                 std::string& error) {
  platform::Connected c;
  if (!platform::connect_any(host, port, patience.wait.count(), c, error)) return false;
  out.transport = plain_transport(c.sock, patience);
  out.loopback = c.loopback;
  out.peer = c.peer;
  return true;
}

}  // namespace mail
