// The peek-based line reader against the one-byte reference: the same
// scripted peers (random lines split at random into segments, with pauses)
// through both, comparing every result and the bytes left in the socket.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/line_reader.h"
#include "support/peer_socket.h"
#include "support/reference_line_reader.h"
#include "support/scripted_peer.h"

namespace net = tegamix::net;
using namespace tegamix_test;

namespace {

// Lines of the kinds that decide something: the limit and the byte after
// it, line ends, escapes, soft breaks, "==", NUL and high bytes.
std::string random_stream(std::mt19937& rng) {
  static const std::string alphabet = std::string("=\r\n0aF9g\x80\xFF", 10) + std::string(1, '\0');
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  std::string s;
  const std::size_t lines = 1 + pick(6);
  for (std::size_t l = 0; l < lines; ++l) {
    std::size_t length;
    const bool long_line = pick(4) == 0;
    switch (long_line ? 0 : pick(3)) {
      case 0:
        length = 3995 + pick(12);
        break;  // around the limit
      case 1:
        length = pick(4);
        break;
      default:
        length = pick(120);
        break;
    }
    // A long line holds no line feed of its own, so that it reaches the limit.
    for (std::size_t i = 0; i < length; ++i) {
      const char c =
          pick(3) == 0 ? alphabet[pick(alphabet.size())] : static_cast<char>('A' + pick(26));
      s += long_line && c == '\n' ? 'n' : c;
    }
    s += pick(2) ? "\r\n" : "\n";
  }
  if (pick(3) == 0) s += "tail=";  // no line end at all
  return s;
}

std::vector<PeerStep> split_into_segments(const std::string& stream, std::mt19937& rng) {
  std::vector<PeerStep> steps;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 700)(rng);
    steps.push_back(send_bytes(stream.substr(at, n)));
    if (std::uniform_int_distribution<int>(0, 4)(rng) == 0)
      steps.push_back(pause_ms(std::uniform_int_distribution<int>(0, 3)(rng)));
    at += n;
  }
  return steps;
}

struct Outcome {
  bool ok;
  std::uint32_t count;
  std::string stored;
  bool operator==(const Outcome&) const = default;
};

struct Run {
  std::vector<Outcome> lines;
  std::string left;  // what a raw read finds after the calls
};

template <class Read>
Run run_peer(const std::vector<PeerStep>& script, int calls, Read read) {
  ScriptedPeer peer(script);
  const PeerSocket c = connect_loopback(peer.port());
  const auto s = static_cast<net::Socket>(c);
  Run run;
  for (int i = 0; i < calls; ++i) run.lines.push_back(read(s, i));
  // The bytes the calls did not take: the peer closes, so read to the end.
  peer.release();
  char chunk[8192];
  long r;
  while ((r = peer_recv(c, chunk, sizeof chunk)) > 0) run.left.append(chunk, r);
  peer_close(c);
  return run;
}

void compare_readers(bool end_in_silence, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::string stream = random_stream(rng);
  std::vector<PeerStep> script = split_into_segments(stream, rng);
  // Ending in silence (until the calls are done), the last line comes by a
  // timeout; the pauses above stay far below the wait, so only the end
  // times out.
  const net::WaitTime wait{end_in_silence ? 150 : 5000};
  if (end_in_silence) script.push_back(hold());
  script.push_back(close_connection());
  const int calls = std::uniform_int_distribution<int>(1, 9)(rng);
  std::vector<bool> quoted(static_cast<std::size_t>(calls));
  for (auto&& q : quoted) q = std::uniform_int_distribution<int>(0, 1)(rng) == 1;

  const Run fast = run_peer(script, calls, [&](net::Socket s, int i) {
    const auto mode = quoted[i] ? net::LineDecoding::quoted_printable : net::LineDecoding::plain;
    const net::ReceivedLine line = net::receive_line(s, mode, wait);
    if (!line.ok()) return Outcome{false, 0, {}};
    return Outcome{true, line.count, std::string(reinterpret_cast<char*>(line.text()), line.count)};
  });
  const Run reference = run_peer(script, calls, [&](net::Socket s, int i) {
    const ReferenceLine line = reference_receive_line(s, quoted[i], wait);
    return Outcome{line.ok, line.count, line.stored};
  });
  ASSERT_EQ(fast.lines.size(), reference.lines.size());
  for (std::size_t i = 0; i < fast.lines.size(); ++i) {
    EXPECT_EQ(fast.lines[i].ok, reference.lines[i].ok) << "seed " << seed << " call " << i;
    EXPECT_EQ(fast.lines[i].count, reference.lines[i].count) << "seed " << seed << " call " << i;
    EXPECT_TRUE(fast.lines[i].stored == reference.lines[i].stored)
        << "seed " << seed << " call " << i;
  }
  EXPECT_TRUE(fast.left == reference.left)
      << "seed " << seed << ": left " << fast.left.size() << " against " << reference.left.size();
}

}  // namespace

TEST(LineReaderEquivalence, SameResultsAndSameBytesLeftAsTheOneByteReader) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) compare_readers(false, seed);
}

TEST(LineReaderEquivalence, AlsoWhenTheLastLineEndsByATimeout) {
  for (std::uint32_t seed = 1001; seed <= 1006; ++seed) compare_readers(true, seed);
}
