/*
 * Turns CR LF into LF across piece borders by holding back a final CR until the next byte is
 * known: "a\r" then "\nb" comes out as "a" and "\nb".
 */
#include "mail/store/lf_line_ends.h"

namespace mail {

bool LfLineEnds::write(std::string_view piece) {
  buffer_.clear();
  std::size_t i = 0;
  if (cr_) {
    cr_ = false;
    if (piece.empty()) {
      // An empty piece decides nothing, so the CR stays held.
      cr_ = true;
      return true;
    }
    if (piece[0] != '\n') buffer_ += '\r';
  }
  while (i < piece.size()) {
    const std::size_t cr = piece.find('\r', i);
    if (cr == std::string_view::npos) {
      buffer_.append(piece.substr(i));
      break;
    }
    buffer_.append(piece.substr(i, cr - i));
    if (cr + 1 == piece.size()) {
      cr_ = true;  // its meaning comes with the next piece
      break;
    }
    // In "\r\r\n" the first CR is kept and the second dropped, giving "\r\n".
    if (piece[cr + 1] != '\n') buffer_ += '\r';
    i = cr + 1;
  }
  return buffer_.empty() || out_.write(buffer_);
}

bool LfLineEnds::finish() {
  if (!cr_) return true;
  cr_ = false;
  return out_.write("\r");
}

}  // namespace mail
