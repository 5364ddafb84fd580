// plain_transport.cpp -- the plain byte stream on a socket that the
// library's opensock connected.
#include "mail/net/plain_transport.h"

#include <algorithm>

#include "mail/net/socket_io.h"
#include "tegamix.h"

namespace mail {
namespace {

// The end of one wait: the transport's wait from now, or the deadline.
Clock::time_point wait_end(Clock::time_point deadline, std::chrono::milliseconds wait) {
  return std::min(deadline, Clock::now() + wait);
}

long long millis_until(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return std::max<long long>(0, left.count());
}

std::string wait_text(std::chrono::milliseconds wait) {
  const long long ms = wait.count();
  return ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " seconds";
}

class PlainTransport final : public Transport {
 public:
  PlainTransport(int sock, Patience patience) : sock_(sock), patience_(patience) {}
  ~PlainTransport() override { ::closesock(sock_); }

  Result read_some(char* into, std::size_t size, std::size_t& got,
                   Clock::time_point deadline) override {
    got = 0;
    // Checked before every read, not only when a wait runs out: a server
    // that never stops sending must not hold the reply open past its time.
    if (Clock::now() >= deadline) return late();
    const Clock::time_point end = wait_end(deadline, patience_.wait);
    for (;;) {
      const platform::Ready ready = platform::wait_readable(sock_, millis_until(end));
      if (ready == platform::Ready::failed) return fail();
      if (ready == platform::Ready::timed_out) {
        // An interrupted wait comes back early: wait again for what is left.
        if (Clock::now() < end) continue;
        if (end == deadline) return late();
        error_ = "no data for " + wait_text(patience_.wait);
        return Result::timed_out;
      }
      const long long n = platform::receive_some(sock_, into, size);
      if (n < 0) return fail();
      if (n == 0) return Result::closed;
      got = static_cast<std::size_t>(n);
      return Result::ok;
    }
  }

  Result write_all(std::string_view bytes, Clock::time_point deadline) override {
    while (!bytes.empty()) {
      const Clock::time_point end = wait_end(deadline, patience_.wait);
      platform::Ready ready;
      while ((ready = platform::wait_writable(sock_, millis_until(end))) ==
                 platform::Ready::timed_out &&
             Clock::now() < end) {
      }
      if (ready == platform::Ready::failed) return fail();
      if (ready == platform::Ready::timed_out) {
        error_ = "the server took nothing in time";
        return Result::timed_out;
      }
      const long long n = platform::send_some(sock_, bytes.data(), bytes.size());
      if (n < 0) return fail();
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Result::ok;
  }

  std::string error() const override { return error_; }
  int plain_socket() const override { return sock_; }

 private:
  Result late() {
    error_ = "the reply did not come whole in time (the server sends too slowly, or too much)";
    return Result::timed_out;
  }
  Result fail() {
    error_ = platform::socket_error();
    return Result::failed;
  }

  int sock_;
  Patience patience_;
  std::string error_;
};

}  // namespace

std::unique_ptr<Transport> plain_transport(int sock, Patience patience) {
  return std::make_unique<PlainTransport>(sock, patience);
}

}  // namespace mail
