// connection_fallback.cpp -- the Windows build has no stand-in for the
// library's socket functions: send and fetch report that they are missing
// until the library has them.
#include "connection.h"

namespace cli {

int connection_open(const char*, int, int) { return -1; }
int connection_close(int) { return -1; }
int connection_send_jis(int, const char*) { return -1; }
int connection_send_jis64(int, const char*) { return -1; }
int connection_receive_line(int, char*) { return -1; }
int connection_send_file64(int, const char*, unsigned) { return -1; }

}  // namespace cli
