// scripted_peer.h -- a loopback peer that accepts one connection and plays
// a script on it: bytes, pauses, silence, a close or a reset, or reading
// everything the other side sends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_socket.h"

namespace tegamix_test {

struct PeerStep {
  enum Kind { send, pause, hold, close, reset, read_all } kind;
  std::string bytes;  // send
  int ms = 0;         // pause
};

inline PeerStep send_bytes(std::string b) { return {PeerStep::send, std::move(b), 0}; }
inline PeerStep pause_ms(int ms) { return {PeerStep::pause, {}, ms}; }
// Silence, the connection kept open, until release() or the peer's end.
inline PeerStep hold() { return {PeerStep::hold, {}, 0}; }
inline PeerStep close_connection() { return {PeerStep::close, {}, 0}; }
inline PeerStep reset_connection() { return {PeerStep::reset, {}, 0}; }
// Reads until the other side closes, then closes; received() holds it all.
inline PeerStep read_all() { return {PeerStep::read_all, {}, 0}; }

class ScriptedPeer {
 public:
  // small_window: the accepted socket's receive buffer as small as it goes.
  explicit ScriptedPeer(std::vector<PeerStep> script, bool small_window = false);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // Ends a hold step.
  void release();
  // Waits for the script's end and returns what read_all steps got.
  std::string received();

 private:
  void run(std::vector<PeerStep> script);

  PeerSocket listener_ = no_peer;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::atomic<bool> accepted_{false};
  std::string received_;
  std::thread thread_;
};

}  // namespace tegamix_test
