// base64_lines.h -- base64 of any bytes (zero bytes too, which the library's
// bencode stops at), for SASL and for attachments sent over TLS.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// The base64 of `bytes` on one line, without a line end.
std::string base64(std::string_view bytes);

// Base64 in lines of 76 data characters, each full line followed by CR LF
// (a short last line is not, and its pads do not count), as the library's
// upload writes it. Feed it in any
// pieces; `finish` adds the padding of the last group.
class Base64Lines {
 public:
  std::string add(std::string_view bytes);
  std::string finish();

 private:
  void put(char c);
  std::string out_;
  unsigned char group_[3] = {0, 0, 0};
  int in_group_ = 0;
  int column_ = 0;
};

}  // namespace mail
