// hex.h -- bytes as hex digits, for failure messages.
#pragma once

#include <cstdio>
#include <string>

namespace tegamix_test {

// "82 A0 " for "\x82\xA0"; "(empty)" says so rather than print nothing.
inline std::string hex(const std::string& s) {
  std::string out;
  char digits[4];
  for (unsigned char c : s) {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    out += digits;
  }
  return out.empty() ? "(empty)" : out;
}

}  // namespace tegamix_test
