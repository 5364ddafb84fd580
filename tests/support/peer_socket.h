// peer_socket.h -- the plain sockets of the tests' own loopback peers.
//
// The far end of every socket test: a listener on 127.0.0.1, and blocking
// sends, receives and closes. One backend per platform (posix/, win32/).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace tegamix_test {

using PeerSocket = std::intptr_t;
inline constexpr PeerSocket no_peer = -1;

// Takes one more start of the platform's sockets for the test process
// itself (nothing on POSIX). Listeners and connections take their own.
void start_peer_sockets();

// A listening socket on 127.0.0.1 at a free port.
PeerSocket listen_loopback(std::uint16_t* port);
PeerSocket accept_one(PeerSocket listener);
// A plain client connection to 127.0.0.1:port.
PeerSocket connect_loopback(std::uint16_t port);

// Sends all n bytes (blocking); false on failure.
bool peer_send(PeerSocket s, const void* data, std::size_t n);
// One blocking receive: the count, 0 when closed, -1 on failure.
long peer_recv(PeerSocket s, void* data, std::size_t n);
// Bytes that can be taken now without blocking (0 when none).
long peer_pending(PeerSocket s);
void peer_close(PeerSocket s);
// Closes with a reset instead of an orderly end.
void peer_reset(PeerSocket s);
// Makes the socket's receive buffer as small as the platform allows.
void peer_small_receive_buffer(PeerSocket s);

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace tegamix_test
