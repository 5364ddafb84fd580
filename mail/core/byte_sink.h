// byte_sink.h -- where bytes are handed on, a piece at a time: the one
// shape every stage of the mail layer takes (a reader's literal, a
// message's lines, a line-end filter, a message on its way to a store).
#pragma once

#include <string_view>
#include <utility>

namespace mail {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes a piece (any length, possibly empty); false when it cannot, and
  // the writer stops.
  virtual bool write(std::string_view bytes) = 0;
};

// A sink made of a callable `bool(std::string_view)`.
template <typename F>
class CallSink final : public ByteSink {
 public:
  explicit CallSink(F f) : f_(std::move(f)) {}
  bool write(std::string_view bytes) override { return f_(bytes); }

 private:
  F f_;
};

template <typename F>
CallSink<F> sink_of(F f) {
  return CallSink<F>(std::move(f));
}

}  // namespace mail
