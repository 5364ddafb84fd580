// filter_stream.h -- a library string function over a text that arrives in
// pieces, in a fixed amount of memory.
//
// The text is cut into blocks only where the function's result cannot
// change: base64 at whole groups of four symbols (the pad count carried by a
// group made for it), quoted-printable encoding after a soft line break and
// decoding between escapes (the remembered digits carried by an escape made
// for them), the charset conversions at character boundaries (the shift state
// of ISO-2022-JP carried by its escape sequence). So the bytes that come out
// are those of one call on the whole text, however the text was cut, up to
// the first zero byte of that result, where the function ends it too.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "mail/core/byte_sink.h"

namespace mail {

// A stream is itself a sink, so that one may feed another.
class FilterStream : public ByteSink {
 public:
  // More of the text (no NUL byte: the functions would end there). False
  // once the sink has refused a piece of the result.
  bool write(std::string_view bytes) override = 0;
  // Room for more of the text, to be filled in place (a read straight into
  // the stream saves write()'s copy); n is set to how many bytes fit, at
  // least one unless ended(). took() then hands over the first n written
  // there, as write() of them would.
  virtual char* room(std::size_t& n);
  virtual bool took(std::size_t n);
  // The end of the text: the rest of the result goes out.
  virtual void finish() = 0;
  // Whether the result ended at a zero byte before the text did; what came
  // after it is not converted.
  bool ended() const { return ended_; }

 protected:
  bool ended_ = false;
  bool refused_ = false;

 private:
  std::vector<char> room_;
};

// The stream for a filter by its name (a library function, or "header": a
// header line decoded as decode shows it); nullptr when there is none.
// Results go to `sink` (which outlives the stream) as they are made. `block`: the text's bytes
// taken for one call (0: the default, 1 MiB, less where the room for a result
// would pass 4 MiB; the tests take small ones).
std::unique_ptr<FilterStream> make_filter_stream(std::string_view name, ByteSink& sink,
                                                 std::size_t block = 0);

}  // namespace mail
