// send_all.cpp -- a stalled peer ends the call after one full wait; it never
// blocks it: every send takes only what the connection accepts at once.
#include "net/send_all.h"

namespace tegamix::net {

std::int64_t send_all(Socket s, const byte* data, std::size_t n, WaitTime w) noexcept {
  if (n == 0) {
    const std::int64_t r = send_some(s, data, 0);
    return r == -1 ? -1 : 0;
  }
  std::size_t sent = 0;
  while (sent < n) {
    const std::int64_t r = send_some(s, data + sent, n - sent);
    if (r > 0) {
      sent += static_cast<std::size_t>(r);
      if (sent == n) break;
    } else if (r != would_block) {
      break;  // failed (or took nothing): what went is the result
    }
    // Only part went, or nothing could go yet: wait the full time again.
    if (!wait_writable(s, w)) break;
  }
  return sent == 0 ? -1 : static_cast<std::int64_t>(sent);
}

}  // namespace tegamix::net
