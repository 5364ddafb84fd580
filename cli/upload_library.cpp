// upload_library.cpp -- the seam over the library's base64 upload.
#include "connection.h"
#include "tegamix.h"

namespace cli {

int connection_send_file64(int sock, const char* name, unsigned size) {
  return ::sendsockfile64(sock, name, size);
}

}  // namespace cli
