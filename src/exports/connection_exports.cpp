// connection_exports.cpp -- opensock and closesock.
#include "net/connection.h"
#include "tegamix.h"

using namespace tegamix;

extern "C" int opensock(const char* host, int port, int seconds) {
  // Set first: a connection that fails has set it too.
  net::set_iotimeout(seconds);
  return net::open_connection(host, port);
}

extern "C" int closesock(int sock) { return net::close_connection(sock); }
