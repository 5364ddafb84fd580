// lf_line_ends.h -- a message's CR LF line ends made LF on its way to a
// file, every other byte (a CR alone, an LF alone) as it came, whatever
// the pieces it comes in.
#pragma once

#include <string>
#include <string_view>

#include "mail/core/byte_sink.h"

namespace mail {

class LfLineEnds final : public ByteSink {
 public:
  explicit LfLineEnds(ByteSink& out) : out_(out) {}
  // False when `out` refused bytes.
  bool write(std::string_view piece) override;
  // Hands on a CR that ended the last piece.
  bool finish();

 private:
  ByteSink& out_;
  bool cr_ = false;  // the last piece ended in CR
  std::string buffer_;
};

}  // namespace mail
