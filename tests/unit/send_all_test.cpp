// send_all over real loopback connections: a peer that reads everything, one
// that stops reading, and sockets that cannot send.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/send_all.h"
#include "net/socket_service.h"
#include "support/peer_socket.h"

namespace net = tegamix::net;
using namespace tegamix_test;

namespace {

// Short because some tests wait it out in full; long_wait only bounds waits that an event should
// end first.
constexpr net::WaitTime short_wait{50};
constexpr net::WaitTime long_wait{10000};

// One loopback connection, closed by the destructor. A test that closes an end itself must set it
// to no_peer, or the destructor would close that number a second time.
struct Pair {
  PeerSocket listener = no_peer;
  PeerSocket client = no_peer;  // the library's side
  PeerSocket server = no_peer;  // the peer's side
  explicit Pair(bool small_window = false) {
    std::uint16_t port = 0;
    listener = listen_loopback(&port);
    // Accepted sockets inherit the listener's buffer: the window stays small.
    if (small_window) peer_small_receive_buffer(listener);
    // Connecting before accepting works on one thread because the listener's queue completes the
    // connection.
    client = connect_loopback(port);
    server = accept_one(listener);
  }
  ~Pair() {
    if (client != no_peer) peer_close(client);
    if (server != no_peer) peer_close(server);
    peer_close(listener);
  }
  net::Socket socket() const { return static_cast<net::Socket>(client); }
};

std::vector<tegamix::byte> pattern(std::size_t n) {
  std::vector<tegamix::byte> v(n);
  // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0, but byte 256 is 1792 + 1,
  // which the cast makes 1. A 256-byte block lost or sent twice therefore shows in a comparison.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<tegamix::byte>(i * 7 + i / 251);
  return v;
}

}  // namespace

TEST(SendAll, HandsEveryByteToAPeerThatReads) {
  Pair pair;
  ASSERT_NE(pair.server, no_peer);
  const auto data = pattern(4 << 20);
  std::vector<tegamix::byte> got;
  // Reads while send_all runs, so the 4 MiB need not fit in the socket buffers. The test looks at
  // got only after the join.
  std::thread reader([&] {
    std::vector<tegamix::byte> chunk(65536);
    for (;;) {
      const long r = peer_recv(pair.server, chunk.data(), chunk.size());
      if (r <= 0) break;
      got.insert(got.end(), chunk.begin(), chunk.begin() + r);
    }
  });
  ASSERT_TRUE(net::wait_writable(pair.socket(), long_wait));
  EXPECT_EQ(net::send_all(pair.socket(), data.data(), data.size(), long_wait),
            static_cast<std::int64_t>(data.size()));
  // Ends the stream behind the bytes already queued, so peer_recv returns 0 and the reader leaves
  // its loop; without it the join would hang.
  net::shutdown_both(pair.socket());
  reader.join();
  EXPECT_TRUE(got == data);
}

TEST(SendAll, EndsWithTheCountThatWentWhenThePeerStopsReading) {
  Pair pair(true);
  ASSERT_NE(pair.server, no_peer);
  // Must exceed what both socket buffers hold, or everything would go and the EXPECT_LT below
  // would fail.
  const auto data = pattern(64 << 20);
  ASSERT_TRUE(net::wait_writable(pair.socket(), short_wait));
  const std::int64_t sent = net::send_all(pair.socket(), data.data(), data.size(), short_wait);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<std::int64_t>(data.size()));
  // The call ended on a wait that timed out: the connection is still full.
  EXPECT_FALSE(net::wait_writable(pair.socket(), short_wait));
}

TEST(SendAll, EmptyDataMakesOneEmptySend) {
  Pair pair;
  EXPECT_EQ(net::send_all(pair.socket(), nullptr, 0, short_wait), 0);
  EXPECT_EQ(peer_pending(pair.server), 0);
}

TEST(SendAll, ASocketThatCannotSendGivesMinusOne) {
  const tegamix::byte text[] = "abc";
  {
    Pair pair;
    net::shutdown_both(pair.socket());
    EXPECT_EQ(net::send_all(pair.socket(), text, 3, short_wait), -1);
  }
  // A number that is no open socket: the wait counts as ready, the send fails.
  Pair pair;
  const net::Socket closed = pair.socket();
  peer_close(pair.client);
  pair.client = no_peer;
  EXPECT_TRUE(net::wait_writable(closed, short_wait));
  EXPECT_EQ(net::send_all(closed, text, 3, short_wait), -1);
}

TEST(Waits, ReadableOnlyOnceSomethingArrived) {
  Pair pair;
  EXPECT_FALSE(net::wait_readable(pair.socket(), short_wait));
  ASSERT_TRUE(peer_send(pair.server, "x", 1));
  EXPECT_TRUE(net::wait_readable(pair.socket(), long_wait));
  tegamix::byte b[4];
  EXPECT_EQ(net::peek_arrived(pair.socket(), b, sizeof b), 1);
  EXPECT_EQ(net::receive(pair.socket(), b, sizeof b), 1);
  EXPECT_EQ(b[0], 'x');
  // The peek left the byte for receive to take. An open connection with nothing left gives
  // would_block, distinct from the 0 after a close.
  EXPECT_EQ(net::peek_arrived(pair.socket(), b, sizeof b), net::would_block);
  peer_close(pair.server);
  pair.server = no_peer;
  // The peer's close counts as readable, though no byte follows.
  EXPECT_TRUE(net::wait_readable(pair.socket(), long_wait));
  EXPECT_EQ(net::peek_arrived(pair.socket(), b, sizeof b), 0);
  EXPECT_EQ(net::receive(pair.socket(), b, sizeof b), 0);
}
