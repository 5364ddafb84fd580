// upload_fallback.cpp -- stands in for sendsockfile64 in builds whose
// library does not have it yet, with its contract: the file in chunks of 228
// bytes (four whole base64 lines), each line ended by CR LF, the last chunk's
// encoding ending where its data ends; sent with sendjis, which passes
// base64 text unchanged.
#include <cstdio>
#include <string>

#include "connection.h"

namespace cli {

int connection_send_file64(int sock, const char* name, unsigned size) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return -1;
  unsigned done = 0;
  unsigned char chunk[228];
  while (done < size) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
    if (got == 0) break;
    std::string b64;
    std::size_t column = 0;
    for (std::size_t i = 0; i < got; i += 3) {
      const unsigned a = chunk[i], b = i + 1 < got ? chunk[i + 1] : 0u,
                     c = i + 2 < got ? chunk[i + 2] : 0u;
      b64 += alphabet[a >> 2];
      b64 += alphabet[((a & 3) << 4) | (b >> 4)];
      b64 += i + 1 < got ? alphabet[((b & 15) << 2) | (c >> 6)] : '=';
      b64 += i + 2 < got ? alphabet[c & 63] : '=';
      if ((column += 4) == 76) {
        b64 += "\r\n";
        column = 0;
      }
    }
    if (connection_send_jis(sock, b64.c_str()) != static_cast<int>(b64.size())) break;
    done += static_cast<unsigned>(got);
  }
  std::fclose(f);
  return static_cast<int>(done);
}

}  // namespace cli
