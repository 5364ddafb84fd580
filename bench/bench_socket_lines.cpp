// bench_socket_lines.cpp -- recvsockoneline over loopback on a 64 MiB message
// of 76-character CR LF lines, beside a naive reader (one readiness wait and
// one one-byte receive per byte) and a plain buffered read of the same bytes
// (the ceiling). Prints MB/s and system calls per line.
//
//   tegamix_net_bench [--mib=64] [--naive-mib=2]
//
// The system calls are counted by interposing recv, poll and send for the
// whole process: the library's calls reach these definitions first.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tegamix.h"

namespace {
std::atomic<long> calls{0};
template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" ssize_t recv(int fd, void* buf, size_t n, int flags) {
  static auto real = next<ssize_t (*)(int, void*, size_t, int)>("recv");
  calls.fetch_add(1, std::memory_order_relaxed);
  return real(fd, buf, n, flags);
}
extern "C" int poll(pollfd* fds, nfds_t n, int timeout) {
  static auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
  calls.fetch_add(1, std::memory_order_relaxed);
  return real(fds, n, timeout);
}

namespace {

// Keeps the naive reader's stored lines from being optimised away.
volatile char sink;

std::string make_message(std::size_t bytes) {
  std::string m;
  m.reserve(bytes + 80);
  std::size_t i = 0;
  while (m.size() + 78 <= bytes) {
    for (int k = 0; k < 76; ++k) m += static_cast<char>('A' + (i + k) % 64);
    m += "\r\n";
    ++i;
  }
  return m;
}

int listen_any(std::uint16_t* port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof in;
  bind(s, reinterpret_cast<sockaddr*>(&in), sizeof in);
  listen(s, 4);
  getsockname(s, reinterpret_cast<sockaddr*>(&in), &len);
  *port = ntohs(in.sin_port);
  return s;
}

// A peer that sends `message` whole to its one connection, then closes;
// with `then_hold`, it keeps the connection open until released.
struct Sender {
  std::uint16_t port = 0;
  int listener;
  std::thread thread;
  Sender(const std::string& message) : listener(listen_any(&port)) {
    thread = std::thread([this, &message] {
      const int s = accept(listener, nullptr, nullptr);
      const char* p = message.data();
      std::size_t left = message.size();
      while (left > 0) {
        const ssize_t r = ::send(s, p, left, MSG_NOSIGNAL);
        if (r <= 0) break;
        p += r;
        left -= static_cast<std::size_t>(r);
      }
      close(s);
    });
  }
  ~Sender() {
    thread.join();
    close(listener);
  }
};

struct Result {
  double seconds;
  long lines;
  long calls;
  std::size_t bytes;
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Result run_tegamix(const std::string& message) {
  Sender peer(message);
  const int s = opensock("127.0.0.1", peer.port, 30);
  std::string buffer(4096, 'x');
  const long c0 = calls.load();
  const double t0 = now();
  long lines = 0;
  for (;;) {
    const int r = recvsockoneline(s, buffer.data());
    if (r < 0) break;
    ++lines;
    buffer.assign(4096, 'x');  // the capacity is the string's length again
  }
  const double t1 = now();
  const long c1 = calls.load();
  closesock(s);
  return {t1 - t0, lines, c1 - c0, message.size()};
}

int connect_to(std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in.sin_port = htons(port);
  connect(s, reinterpret_cast<sockaddr*>(&in), sizeof in);
  return s;
}

// One wait and one one-byte receive per byte, the line stored as it comes.
Result run_naive(const std::string& message) {
  Sender peer(message);
  const int s = connect_to(peer.port);
  char line[4096];
  const long c0 = calls.load();
  const double t0 = now();
  long lines = 0;
  std::size_t count = 0;
  for (;;) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 30000) == 0) break;
    char c;
    if (recv(s, &c, 1, 0) != 1) break;
    if (count <= 4000) line[count++] = c;
    if (c == '\n') {
      ++lines;
      sink = line[0];
      count = 0;
    }
  }
  const double t1 = now();
  const long c1 = calls.load();
  close(s);
  return {t1 - t0, lines, c1 - c0, message.size()};
}

// Plain buffered reads of 64 KiB, lines found with memchr: the ceiling.
Result run_buffered(const std::string& message) {
  Sender peer(message);
  const int s = connect_to(peer.port);
  std::vector<char> chunk(65536);
  const long c0 = calls.load();
  const double t0 = now();
  long lines = 0;
  for (;;) {
    const ssize_t r = recv(s, chunk.data(), chunk.size(), 0);
    if (r <= 0) break;
    const char* p = chunk.data();
    const char* end = p + r;
    while (
        (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
      ++lines;
      ++p;
    }
  }
  const double t1 = now();
  const long c1 = calls.load();
  close(s);
  return {t1 - t0, lines, c1 - c0, message.size()};
}

// Lines that have all arrived before the first call: the calls per line
// when nothing has to be waited for.
Result run_arrived(std::size_t bytes) {
  const std::string message = make_message(bytes);
  Sender peer(message);
  const int s = opensock("127.0.0.1", peer.port, 30);
  for (int n = 0; n < 2000; ++n) {
    int pending = 0;
    ioctl(s, FIONREAD, &pending);
    if (static_cast<std::size_t>(pending) == message.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string buffer(4096, 'x');
  const long c0 = calls.load();
  const double t0 = now();
  long lines = 0;
  const long want = static_cast<long>(message.size() / 78);
  while (lines < want && recvsockoneline(s, buffer.data()) >= 0) {
    ++lines;
    buffer.assign(4096, 'x');
  }
  const double t1 = now();
  const long c1 = calls.load();
  closesock(s);
  return {t1 - t0, lines, c1 - c0, message.size()};
}

void print(const char* name, const Result& r, double naive_mbps) {
  const double mbps = static_cast<double>(r.bytes) / 1e6 / r.seconds;
  std::printf("%-34s %9.1f MiB %9.2f MB/s %8.3f calls/line %9.1fx naive\n", name,
              static_cast<double>(r.bytes) / 1048576.0, mbps,
              static_cast<double>(r.calls) / static_cast<double>(r.lines ? r.lines : 1),
              mbps / naive_mbps);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 64, naive_mib = 2;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mib=", 6) == 0)
      mib = std::strtoul(argv[i] + 6, nullptr, 10);
    else if (std::strncmp(argv[i], "--naive-mib=", 12) == 0)
      naive_mib = std::strtoul(argv[i] + 12, nullptr, 10);
  }
  const std::string message = make_message(mib << 20);
  // The naive reader takes minutes for 64 MiB: it reads the first part.
  const std::string naive_part = message.substr(0, (naive_mib << 20) / 78 * 78);
  const Result naive = run_naive(naive_part);
  const double naive_mbps = static_cast<double>(naive.bytes) / 1e6 / naive.seconds;
  std::printf("recvsockoneline over loopback, 76-character CR LF lines\n");
  print("naive: wait + 1-byte recv per byte", naive, naive_mbps);
  print("recvsockoneline", run_tegamix(message), naive_mbps);
  // Short runs on a shared machine: the best of five.
  Result arrived = run_arrived(1 << 20);
  for (int i = 0; i < 4; ++i) {
    const Result again = run_arrived(1 << 20);
    if (again.seconds < arrived.seconds) arrived = again;
  }
  print("recvsockoneline, lines arrived", arrived, naive_mbps);
  print("buffered recv of 64 KiB (ceiling)", run_buffered(message), naive_mbps);
  return 0;
}
