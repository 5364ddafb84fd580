// tcp_connect.cpp -- the connection under every conversation: each of the
// name's addresses tried in turn through the platform, then the plain
// transport over the socket that answered.
#include "mail/net/tcp_connect.h"

#include "mail/net/plain_transport.h"

namespace mail {
namespace {

bool is_loopback(const platform::Address& a) {
  if (!a.v6) return a.ip[0] == 127;
  bool zero10 = true;
  for (int i = 0; i < 10; ++i) zero10 = zero10 && a.ip[i] == 0;
  if (!zero10) return false;
  bool loop = a.ip[15] == 1;
  for (int i = 10; i < 15; ++i) loop = loop && a.ip[i] == 0;
  return loop || (a.ip[10] == 0xff && a.ip[11] == 0xff && a.ip[12] == 127);
}

std::string peer_text(const platform::Address& a, int port) {
  std::string out;
  if (a.v6) out += '[';
  out += a.ip_text;
  if (a.v6) out += ']';
  out += ':';
  out += std::to_string(port);
  return out;
}

}  // namespace

bool connect_tcp(const std::string& host, int port, Patience patience, Connection& out,
                 std::string& error) {
  std::vector<platform::Address> list;
  std::string why;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
  // "text" + std::string at -O3.
  if (!platform::resolve(host, port, list, why)) {
    error = "cannot find the host ";
    error += host;
    error += ": ";
    error += why;
    return false;
  }
  error = "cannot connect to ";
  error += host;
  const char* sep = ": ";
  for (const platform::Address& a : list) {
    why.clear();
    const int sock = platform::connect_one(a, patience.wait.count(), why);
    if (sock >= 0) {
      out.transport = plain_transport(sock, patience);
      out.loopback = is_loopback(a);
      out.peer = peer_text(a, port);
      error.clear();
      return true;
    }
    error += sep;
    error += peer_text(a, port);
    error += ' ';
    error += why;
    sep = "; ";
  }
  return false;
}

}  // namespace mail
