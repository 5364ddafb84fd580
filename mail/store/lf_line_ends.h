// lf_line_ends.h -- a message's CR LF line ends made LF on its way to a
// file, every other byte (a CR alone, an LF alone) as it came, whatever
// the pieces it comes in.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mail {

class LfLineEnds {
 public:
  using Out = std::function<bool(std::string_view)>;
  explicit LfLineEnds(Out out) : out_(std::move(out)) {}
  // False when `out` refused bytes.
  bool write(std::string_view piece);
  // Hands on a CR that ended the last piece.
  bool finish();

 private:
  Out out_;
  bool cr_ = false;  // the last piece ended in CR
  std::string buffer_;
};

}  // namespace mail
