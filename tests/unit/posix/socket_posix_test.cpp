// The POSIX socket backend: names through the resolver seam, descriptors
// that nothing leaves open, descriptors of 1024 and more, and sends to a
// closed peer that raise no signal.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "common/scratch.h"
#include "net/io_timeout.h"
#include "support/fake_resolver.h"
#include "support/connection.h"
#include "support/refused_first_address.h"

namespace net = tegamix::net;
using namespace tegamix_test;

namespace {

// Each open descriptor is an entry in /proc/self/fd. The descriptor opendir holds is listed as
// well, so three ordinary descriptors give n = 4 and a result of 3. Tests compare a count before
// with one after, so descriptors the test program already held don't matter.
int open_descriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the directory's own
}

}  // namespace

TEST(Descriptors, TheSocketOfARefusedAddressIsClosed) {
  // Counted with no peer about: the peer's accepted socket comes and goes on
  // its own thread's time.
  const int before = open_descriptors();
  ASSERT_NO_FATAL_FAILURE(connect_past_a_refused_address());
  // The socket of the refused attempt was closed with the rest.
  EXPECT_EQ(open_descriptors(), before);
}

TEST(Descriptors, AFailedOpensockLeavesNoneOpen) {
  std::uint16_t port = 0;
  // Listening and closing at once yields a port number that was just free, so connecting to it is
  // refused.
  peer_close(listen_loopback(&port));  // nothing listens there
  const int before = open_descriptors();
  EXPECT_EQ(opensock("127.0.0.1", port, 30), -1);
  // A DNS label holds at most 63 bytes, so this 70-byte one fails in name lookup, before there is
  // an address to connect to.
  EXPECT_EQ(opensock((std::string(70, 'x') + ".invalid").c_str(), port, 30), -1);
  {
    FakeResolver seam;
    // All three are loopback addresses without a listener on this port, so every attempt in the
    // list has to clean up after itself.
    fake_addresses = {ipv4(127, 0, 0, 3), ipv4(127, 0, 0, 4), ipv4(127, 0, 0, 1)};
    EXPECT_EQ(opensock("two.test", port, 30), -1);
    fake_addresses = {};
    EXPECT_EQ(opensock("two.test", port, 30), -1);
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(Descriptors, TenThousandConnectReceiveCloseCyclesLeaveNoneOpen) {
  const int before = open_descriptors();
  const long blocks = tegamix::testing::outstanding_allocations();
  std::uint16_t port = 0;
  const PeerSocket listener = listen_loopback(&port);
  constexpr int cycles = 10000;
  std::thread server([&] {
    for (int i = 0; i < cycles; ++i) {
      const PeerSocket s = accept_one(listener);
      peer_send(s, "+OK\r\n", 5);
      peer_close(s);
    }
  });
  int delivered = 0;
  for (int i = 0; i < cycles; ++i) {
    const int s = opensock("127.0.0.1", port, 30);
    if (s < 0) continue;
    char buffer[] = "xxxxxxxx";
    // The 3 counts "+OK" without its line end; the buffer has room for that and a NUL.
    if (recvsockoneline(s, buffer) == 3) ++delivered;
    closesock(s);
  }
  // Joining before the count matters: the server thread closes its accepted sockets on its own
  // time, and one still open would raise the number.
  server.join();
  peer_close(listener);
  EXPECT_EQ(delivered, cycles);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(tegamix::testing::outstanding_allocations(), blocks);  // and no scratch
}

TEST(Descriptors, ASocketAbove1024IsWaitedForWithoutHarm) {
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit saved = limit;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1100) GTEST_SKIP() << "hard limit";
  limit.rlim_cur = 1100;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> filler;
  // open returns the lowest free number, so this fills the gaps up to 1029. The descriptor 1030
  // ends the loop without entering filler, which is why it is closed by itself below. Sockets made
  // next lie beyond 1024, the usual size of select's fd_set.
  for (int fd = open("/dev/null", O_RDONLY); fd >= 0 && fd < 1030; fd = open("/dev/null", O_RDONLY))
    filler.push_back(fd);
  {
    PeerConnection c({send_bytes("high\r\n"), read_all()});
    EXPECT_GE(c.sock, 1024);
    OutputBuffer out(10);
    EXPECT_EQ(recvsockoneline(c.sock, out.get()), 4);
    EXPECT_EQ(out.str(), "high");
    EXPECT_EQ(sendjis(c.sock, "back\r\n"), 6);
    c.close();
    EXPECT_EQ(c.peer.received(), "back\r\n");
  }
  for (int fd : filler) close(fd);
  close(1030);
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(Signals, SendingToAClosedPeerRaisesNoSigpipe) {
  // The default action, which would end the test program.
  struct sigaction dfl {
  }, old{};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  PeerConnection c({close_connection()});
  ASSERT_GE(c.sock, 0);
  net::testing::set_wait_milliseconds(200);
  const std::string text(100000, 'a');
  int last = 0;
  // The first sends can succeed, since the kernel may buffer data before the peer's reset arrives;
  // hence the repeats and the short sleep.
  for (int i = 0; i < 50 && last != -1; ++i) {
    last = sendjis(c.sock, text.c_str());
    sleep_ms(2);
  }
  net::testing::set_wait_milliseconds(-1);
  EXPECT_EQ(last, -1);
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(Closesock, ADescriptorThatIsNoSocketIsLeftOpen) {
  const int fd = open("/dev/null", O_RDONLY);
  EXPECT_EQ(closesock(fd), -1);
  // F_GETFD fails with -1 on a closed descriptor, so any other value shows that closesock left
  // this one alone.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);  // still open
  EXPECT_EQ(close(fd), 0);
}
