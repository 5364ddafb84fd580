// socket_threads_test.cpp -- receives and sends on eight connections at
// once, one thread each, give what they give on one thread. Built with
// ThreadSanitizer, this also shows that the socket functions share nothing
// but iotimeout, which opensock writes on every thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_socket.h"
#include "support/sample_text.h"
#include "tegamix.h"

namespace {

using namespace tegamix_test;

using Receive = int (*)(int, char*);

const Receive receives[] = {recvsockoneline, recvjisheader, recvjisoneline, recvjisquoted,
                            recvutfquoted,   recvutfbase64, recvutf8bit};

// What one connection's conversation gave: each receive's result and text,
// each send's result, and the bytes the peer got.
struct Conversation {
  std::vector<int> results;
  std::vector<std::string> texts;
  std::string peer_got;
  bool ok = true;
  bool operator==(const Conversation&) const = default;
};

std::string lines_for(unsigned seed) {
  const std::string sjis = sample_shift_jis(2000 + 200 * seed, seed);
  std::string lines;
  std::size_t at = 0;
  // The sample's own lines, as every member sees them; each member meets the
  // same kind of line each round, decodable or not.
  while (at < sjis.size()) {
    std::size_t end = sjis.find("\r\n", at);
    if (end == std::string::npos) end = sjis.size();
    lines += sjis.substr(at, end - at) + "\r\n";
    at = end + 2;
  }
  return lines + "=?ISO-2022-JP?B?GyRCJCIbKEI=?= =E3=81=82=\r\nabc\r\n44GC\r\n";
}

Conversation converse(unsigned seed) {
  Conversation c;
  std::uint16_t port = 0;
  const PeerSocket listener = listen_loopback(&port);
  if (listener == no_peer) return {{}, {}, "", false};
  const int s = opensock("127.0.0.1", port, 30);
  const PeerSocket peer = accept_one(listener);
  peer_close(listener);
  if (s == -1 || peer == no_peer) return {{}, {}, "", false};

  const std::string lines = lines_for(seed);
  c.ok = peer_send(peer, lines.data(), lines.size());
  // Every line is read, so that closing sends an orderly end, not a reset.
  const std::size_t line_count =
      static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  for (std::size_t k = 0; k < line_count; ++k) {
    std::string buffer(256, 'x');
    const int got = receives[(k + seed) % 7](s, buffer.data());
    c.results.push_back(got);
    c.texts.push_back(buffer.c_str());
    if (got == -1) break;
    if (k % 5 == 0) {
      const std::string text = c.texts.back().substr(0, 40);
      c.results.push_back(k % 2 ? sendjis64(s, text.c_str()) : sendjis(s, text.c_str()));
    }
  }
  closesock(s);
  char chunk[4096];
  for (long n; (n = peer_recv(peer, chunk, sizeof chunk)) > 0;) c.peer_got.append(chunk, n);
  peer_close(peer);
  return c;
}

TEST(SocketThreads, EightConnectionsAtOnceGiveTheOneThreadResults) {
  start_peer_sockets();
  constexpr unsigned thread_count = 8;
  std::vector<Conversation> alone;
  for (unsigned t = 0; t < thread_count; ++t) {
    alone.push_back(converse(t));
    ASSERT_TRUE(alone.back().ok) << t;
    // Every line came, and the sends reached the peer.
    EXPECT_GT(alone.back().results.size(), 30u) << t;
    EXPECT_EQ(std::count(alone.back().results.begin(), alone.back().results.end(), -1), 0) << t;
    EXPECT_FALSE(alone.back().peer_got.empty()) << t;
  }
  std::vector<Conversation> together(thread_count);
  std::atomic<unsigned> ready{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < thread_count) std::this_thread::yield();
      for (int round = 0; round < 3; ++round) {
        Conversation c = converse(t);
        if (!(c == alone[t])) together[t] = c;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (unsigned t = 0; t < thread_count; ++t)
    EXPECT_TRUE(together[t].results.empty()) << "connection " << t << " differed";
}

}  // namespace
