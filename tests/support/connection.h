// connection.h -- a connection through opensock to a scripted loopback peer.
#pragma once

#include <string>
#include <vector>

#include "support/buffers.h"
#include "support/scripted_peer.h"
#include "tegamix.h"

namespace tegamix_test {

class PeerConnection {
 public:
  explicit PeerConnection(std::vector<PeerStep> script, bool small_window = false, int seconds = 30)
      : peer(std::move(script), small_window), sock(opensock("127.0.0.1", peer.port(), seconds)) {}
  ~PeerConnection() {
    if (sock >= 0) closesock(sock);
  }
  // Closes the library's side, so that a read_all peer ends.
  int close() {
    const int r = closesock(sock);
    sock = -1;
    return r;
  }

  ScriptedPeer peer;
  int sock;
};

// One receive call into a buffer of the given capacity.
struct Received {
  int result;
  std::string text;  // the buffer's string afterwards
  bool untouched;    // the buffer as it was before the call
};

template <class F>
Received receive_with(F f, int sock, std::size_t capacity) {
  OutputBuffer out(capacity);
  const int r = f(sock, out.get());
  return {r, out.str(), out.untouched_from(0)};
}

}  // namespace tegamix_test
