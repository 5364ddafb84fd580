/*
 * Plays a script on one accepted connection, on a thread of its own. The constructor listens
 * before it starts that thread, and the destructor releases, wakes and joins it before closing the
 * listener it uses. mutex_ guards released_; received_ needs no lock because it is read only after
 * the join.
 */
#include "support/scripted_peer.h"

namespace tegamix_test {

ScriptedPeer::ScriptedPeer(std::vector<PeerStep> script, bool small_window) {
  start_peer_sockets();
  listener_ = listen_loopback(&port_);
  if (small_window) peer_small_receive_buffer(listener_);
  thread_ = std::thread([this, s = std::move(script)]() mutable { run(std::move(s)); });
}

ScriptedPeer::~ScriptedPeer() {
  release();
  // A peer still waiting for its connection gets one, so that it ends.
  PeerSocket wake = no_peer;
  // If the accept completes just after this check, the extra connection merely waits in the
  // listener's queue until it is closed below.
  if (!accepted_.load()) wake = connect_loopback(port_);
  if (thread_.joinable()) thread_.join();
  if (wake != no_peer) peer_close(wake);
  if (listener_ != no_peer) peer_close(listener_);
}

void ScriptedPeer::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  released_cv_.notify_all();
}

std::string ScriptedPeer::received() {
  // A script that holds, or ends with the connection open, finishes only after release(); without
  // that call this join never returns.
  if (thread_.joinable()) thread_.join();
  return received_;
}

void ScriptedPeer::run(std::vector<PeerStep> script) {
  const PeerSocket s = accept_one(listener_);
  accepted_.store(true);
  if (s == no_peer) return;
  bool open = true;
  for (const PeerStep& step : script) {
    switch (step.kind) {
      case PeerStep::send:
        peer_send(s, step.bytes.data(), step.bytes.size());
        break;
      case PeerStep::pause:
        sleep_ms(step.ms);
        break;
      case PeerStep::hold: {
        std::unique_lock<std::mutex> lock(mutex_);
        // released_ stays true, so an earlier release() is not lost and later holds pass at once.
        released_cv_.wait(lock, [this] { return released_; });
        break;
      }
      case PeerStep::close:
        peer_close(s);
        open = false;
        break;
      case PeerStep::reset:
        peer_reset(s);
        open = false;
        break;
      case PeerStep::read_all: {
        char chunk[65536];
        long r;
        while ((r = peer_recv(s, chunk, sizeof chunk)) > 0) received_.append(chunk, r);
        peer_close(s);  // the other side has ended: so does the script
        open = false;
        break;
      }
    }
    if (!open) break;
  }
  if (open) {
    // Hold the connection until the test is done with it.
    std::unique_lock<std::mutex> lock(mutex_);
    released_cv_.wait(lock, [this] { return released_; });
    peer_close(s);
  }
}

}  // namespace tegamix_test
