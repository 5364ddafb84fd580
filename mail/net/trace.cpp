/*
 * Wraps a stream so that an observer is shown the bytes passing each way, and unwraps it again so
 * that a TLS handshake can run on the stream beneath.
 */
#include "mail/net/trace.h"

namespace mail {
namespace {

class TracedTransport : public Transport {
 public:
  TracedTransport(std::unique_ptr<Transport> inner, TraceObserver& observer)
      : inner_(std::move(inner)), observer_(observer) {}

  Result read_some(char* into, std::size_t size, std::size_t& got,
                   Clock::time_point deadline) override {
    const Result r = inner_->read_some(into, size, got, deadline);
    if (r == Result::ok && got > 0) observer_.received(std::string_view(into, got));
    return r;
  }
  Result write_all(std::string_view bytes, Clock::time_point deadline) override {
    // Shown before the write, so the observer also sees bytes whose sending then fails.
    observer_.sent(bytes);
    return inner_->write_all(bytes, deadline);
  }
  std::string error() const override { return inner_->error(); }
  bool tls_facts(TlsFacts& facts) const override { return inner_->tls_facts(facts); }

  std::unique_ptr<Transport> release() { return std::move(inner_); }

 private:
  std::unique_ptr<Transport> inner_;
  TraceObserver& observer_;
};

}  // namespace

std::unique_ptr<Transport> traced(std::unique_ptr<Transport> inner, TraceObserver& observer) {
  return std::make_unique<TracedTransport>(std::move(inner), observer);
}

std::unique_ptr<Transport> untraced(std::unique_ptr<Transport> transport) {
  // release() leaves the wrapper empty, and it is destroyed on return. A stream of another type,
  // or null, fails the cast and comes back as it was.
  if (auto* t = dynamic_cast<TracedTransport*>(transport.get())) return t->release();
  return transport;
}

}  // namespace mail
