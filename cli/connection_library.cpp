// connection_library.cpp -- the seam over the library's socket functions.
#include "connection.h"
#include "tegamix.h"

namespace cli {

// Passes each call's arguments unchanged to one library function and returns its result as it
// came, so callers read the library's own return values. The leading :: names the global function.
int connection_open(const char* host, int port, int seconds) {
  return ::opensock(host, port, seconds);
}
int connection_close(int sock) { return ::closesock(sock); }
int connection_send_jis(int sock, const char* sjis) { return ::sendjis(sock, sjis); }
int connection_send_jis64(int sock, const char* sjis) { return ::sendjis64(sock, sjis); }
int connection_receive_line(int sock, char* output) { return ::recvsockoneline(sock, output); }

}  // namespace cli
