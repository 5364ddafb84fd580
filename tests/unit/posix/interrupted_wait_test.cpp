// A readiness wait that signals interrupt: each interruption is waited out
// for the time that remains, never taken for readiness and never the start
// of a fresh full wait.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/socket_service.h"

namespace net = tegamix::net;
using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

std::atomic<int> interruptions{0};
void count_interruption(int) { interruptions.fetch_add(1); }

// A no-op handler for SIGUSR1 without SA_RESTART while it lives, and a thread
// that sends the signal to the waiting thread every 10 ms for the time given
// or until the end of its life.
class Interrupter {
 public:
  explicit Interrupter(milliseconds time) : target_(pthread_self()) {
    struct sigaction action {};
    action.sa_handler = count_interruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &saved_);
    interruptions.store(0);
    thread_ = std::thread([this, time] {
      const auto end = clock_type::now() + time;
      while (!stop_.load() && clock_type::now() < end) {
        pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(milliseconds(10));
      }
    });
  }
  ~Interrupter() {
    stop_.store(true);
    thread_.join();
    sigaction(SIGUSR1, &saved_, nullptr);
  }

 private:
  pthread_t target_;
  struct sigaction saved_ {};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~SocketPair() {
    close(fd[0]);
    close(fd[1]);
  }
  int fd[2] = {-1, -1};
};

}  // namespace

TEST(InterruptedWait, SilenceStillEndsTheWaitOnlyWhenItsTimeIsUp) {
  SocketPair pair;
  constexpr int wait_ms = 1000;
  bool ready;
  clock_type::duration took;
  {
    Interrupter signals(milliseconds(600));
    const auto start = clock_type::now();
    ready = net::wait_readable(pair.fd[0], net::WaitTime{wait_ms});
    took = clock_type::now() - start;
  }
  EXPECT_FALSE(ready);
  EXPECT_GE(interruptions.load(), 2);
  EXPECT_GE(took, milliseconds(wait_ms));
  // A wait that began afresh after each signal would last to 600 ms past
  // the last one.
  EXPECT_LT(took, milliseconds(1450));
}

TEST(InterruptedWait, DataThatComesLaterWithinTheTimeIsReadiness) {
  SocketPair pair;
  std::atomic<bool> sent{false};
  bool ready;
  {
    Interrupter signals(milliseconds(10000));
    std::thread peer([&] {
      std::this_thread::sleep_for(milliseconds(200));
      sent.store(true);  // before the byte: a wait that ends on it sees true
      EXPECT_EQ(write(pair.fd[1], "x", 1), 1);
    });
    ready = net::wait_readable(pair.fd[0], net::WaitTime{10000});
    // Readiness taken from an interruption would come before the byte.
    EXPECT_TRUE(sent.load());
    peer.join();
  }
  EXPECT_TRUE(ready);
  EXPECT_GE(interruptions.load(), 2);
  char c = 0;
  EXPECT_EQ(recv(pair.fd[0], &c, 1, MSG_DONTWAIT), 1);
}
