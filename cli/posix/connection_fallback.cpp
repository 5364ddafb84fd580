// connection_fallback.cpp -- stands in for the library's socket functions in
// builds whose library does not have them yet, with their contract: one
// byte per receive and nothing read past the line feed, texts converted
// with shift2jis and sent whole.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "connection.h"
#include "library.h"

namespace cli {
namespace {
// Each wait_for uses this limit for one single wait, not for a whole transfer. connection_open
// sets it anew, so the last connection opened decides it for all sockets.
int wait_ms = 60000;

bool wait_for(int sock, short what) {
  pollfd p{sock, what, 0};
  return poll(&p, 1, wait_ms) > 0;
}

// Returns the number of bytes sent, or -1 when a wait or a send fails, even if part has gone out
// by then. The loop is needed because send may take fewer bytes than it is offered; an empty text
// returns 0 without touching the socket.
int send_all(int sock, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!wait_for(sock, POLLOUT)) return -1;
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, whose default
    // action ends the process.
    const ssize_t n = ::send(sock, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int>(done);
}
}  // namespace

int connection_open(const char* host, int port, int seconds) {
  // From 30 to 300 seconds is taken as given and anything else becomes 60: 10 gives 60000 ms, 300
  // gives 300000 ms.
  wait_ms = (seconds < 30 || seconds > 300 ? 60 : seconds) * 1000;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int sock = -1;
  // Tries the addresses in turn and stops at the first that connects. One that fails is closed and
  // sock set back to -1, which keeps the loop going and is the result when none is left.
  for (addrinfo* a = found; a && sock < 0; a = a->ai_next) {
    sock = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (sock >= 0 && ::connect(sock, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(sock);
      sock = -1;
    }
  }
  freeaddrinfo(found);
  return sock;
}

int connection_close(int sock) {
  ::shutdown(sock, SHUT_RDWR);
  return ::close(sock) == 0 ? 0 : -1;
}

int connection_send_jis(int sock, const char* sjis) { return send_all(sock, lib::shift2jis(sjis)); }

int connection_send_jis64(int sock, const char* sjis) {
  return send_all(sock, lib::bencode(lib::shift2jis(sjis)));
}

int connection_receive_line(int sock, char* output) {
  // The caller must pass a buffer filled with non-NUL characters and ended by a NUL: its length on
  // entry is the capacity, with the new text's NUL counted in. A filler of 10 characters takes a
  // line of at most 9.
  const std::size_t capacity = std::strlen(output);
  std::string line;
  for (;;) {
    if (!wait_for(sock, POLLIN)) {
      // A wait that fails before the first byte is an error; after some bytes, what has come is
      // handed over as the line.
      if (line.empty()) return -1;
      break;
    }
    char c;
    if (::recv(sock, &c, 1, 0) != 1) return -1;
    if (line.size() > 4000) return -1;
    line += c;
    if (c == '\n') {
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      break;
    }
  }
  const std::size_t length = std::strlen(line.c_str());
  // The line has been read from the socket by now, so one that is too long is lost, and output
  // keeps its old content.
  if (length + 1 > capacity) return 0;
  std::memcpy(output, line.c_str(), length + 1);
  return static_cast<int>(line.size());
}

int connection_send_file64(int sock, const char* name, unsigned size) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return -1;
  unsigned done = 0;
  unsigned char chunk[228];
  while (done < size) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
    if (got == 0) break;
    // 228 bytes are four whole lines, so the chunks' encodings run on; the
    // chunk may hold NUL bytes, which bencode would stop at.
    std::string b64;
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t column = 0;
    for (std::size_t i = 0; i < got; i += 3) {
      const unsigned a = chunk[i], b = i + 1 < got ? chunk[i + 1] : 0, c = i + 2 < got ? chunk[i + 2] : 0;
      // Three bytes make four characters, with = for those missing at the end: the single byte
      // 0x41 gives 16, 16, so QQ==.
      const char four[4] = {alphabet[a >> 2], alphabet[((a & 3) << 4) | (b >> 4)],
                            i + 1 < got ? alphabet[((b & 15) << 2) | (c >> 6)] : '=',
                            i + 2 < got ? alphabet[c & 63] : '='};
      b64.append(four, 4);
      column += 4;
      // Only a full line of 76 characters gets its CRLF here; a shorter last line goes out without
      // one.
      if (column == 76) {
        b64 += "\r\n";
        column = 0;
      }
    }
    send_all(sock, b64);
    done += static_cast<unsigned>(got);
  }
  std::fclose(f);
  return static_cast<int>(done);
}

}  // namespace cli
