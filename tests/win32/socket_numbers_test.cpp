// The socket numbers opensock hands out as int, on a system whose SOCKET may
// be wider (64-bit Windows): each is non-negative and names the very socket
// the DLL connected, seen from the listener's side, until closesock.
#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "support/peer_socket.h"
#include "tegamix.h"

namespace {

using namespace tegamix_test;

// The socket a number stands for, as the DLL takes it back.
SOCKET as_socket(int number) { return static_cast<SOCKET>(static_cast<std::uint32_t>(number)); }

// The local port of a socket, or -1 when it is none.
int local_port(SOCKET s) {
  sockaddr_in in{};
  int len = sizeof in;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&in), &len) != 0) return -1;
  return ntohs(in.sin_port);
}

// The port of the far end, or -1.
int peer_port(SOCKET s) {
  sockaddr_in in{};
  int len = sizeof in;
  if (getpeername(s, reinterpret_cast<sockaddr*>(&in), &len) != 0) return -1;
  return ntohs(in.sin_port);
}

}  // namespace

TEST(SocketNumbers, EachNamesItsOwnConnectionUntilClosesock) {
  start_peer_sockets();
  std::uint16_t port = 0;
  const PeerSocket listener = listen_loopback(&port);
  ASSERT_NE(listener, no_peer);

  // Many at once, so that the numbers are the system's, not one reused.
  constexpr int kCount = 48;
  std::vector<int> numbers;
  std::vector<PeerSocket> accepted;
  for (int i = 0; i < kCount; ++i) {
    const int s = opensock("127.0.0.1", port, 30);
    ASSERT_GE(s, 0) << "connection " << i;
    numbers.push_back(s);
    accepted.push_back(accept_one(listener));
    ASSERT_NE(accepted.back(), no_peer);
  }
  EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size());
  for (int i = 0; i < kCount; ++i) {
    const SOCKET ours = as_socket(numbers[i]);
    const SOCKET theirs = static_cast<SOCKET>(accepted[i]);
    EXPECT_EQ(peer_port(ours), port) << "number " << numbers[i];
    EXPECT_EQ(local_port(ours), peer_port(theirs)) << "number " << numbers[i];
  }
  const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
  RecordProperty("lowest", *low);
  RecordProperty("highest", *high);
  std::printf("socket numbers from %d to %d (SOCKET is %u bytes)\n", *low, *high,
              static_cast<unsigned>(sizeof(SOCKET)));

  for (int number : numbers) EXPECT_EQ(closesock(number), 0);
  for (int number : numbers) {
    EXPECT_EQ(local_port(as_socket(number)), -1) << "number " << number << " still open";
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  }
  for (PeerSocket s : accepted) peer_close(s);
  peer_close(listener);
}
