// base64_reference.h -- the base64 decoding rules one character at a time.
//
// Written for clarity rather than speed, and independent of the library's
// tables: the oracle for the table-driven decoder on arbitrary text.
#pragma once

#include <cstdint>
#include <string>

namespace tegamix_test {

// Letters, digits, '+' and '/' carry six bits each, '=' is a zero that counts
// as a pad, anything else is passed over. Each full quantum gives three bytes
// less one for every pad seen so far; a trailing two or three characters give
// one or two bytes.
inline std::string reference_base64_decode(const std::string& text) {
  std::string out;
  std::uint32_t acc = 0;
  int held = 0, pads = 0;
  for (unsigned char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      v = 0, ++pads;
    else
      continue;
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    if (++held == 4) {
      if (pads <= 2) out += static_cast<char>(acc >> 16);
      if (pads <= 1) out += static_cast<char>(acc >> 8);
      if (pads == 0) out += static_cast<char>(acc);
      acc = 0;
      held = 0;
    }
  }
  if (held == 2) out += static_cast<char>(acc >> 4);
  if (held == 3) out += static_cast<char>(acc >> 10), out += static_cast<char>(acc >> 2);
  return out;
}

}  // namespace tegamix_test
