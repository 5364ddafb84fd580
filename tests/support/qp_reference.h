// qp_reference.h -- the quoted-printable decoding rules character by character.
//
// The digit rule is applied to signed characters as stated, independent of
// the library's digit table: the oracle for the decoder on arbitrary text.
#pragma once

#include <cstddef>
#include <string>

namespace tegamix_test {

// "=" CR LF is a soft break and goes; any other "=" takes the next two
// characters as digits by their code range alone, one below '0' keeping the
// value its place had at the previous escape; everything else is copied.
inline std::string reference_qp_decode(const std::string& in) {
  const auto digit = [](signed char c, int previous) {
    if (c >= 0x61) return c - 87;
    if (c >= 0x41) return c - 55;
    if (c >= 0x30) return c - 48;
    return previous;
  };
  std::string out;
  int high = 0, low = 0;
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    if (in[i] != '=') {
      out += in[i++];
    } else if (i + 2 < n && in[i + 1] == '\r' && in[i + 2] == '\n') {
      i += 3;
    } else {
      high = digit(i + 1 < n ? static_cast<signed char>(in[i + 1]) : 0, high);
      low = digit(i + 2 < n ? static_cast<signed char>(in[i + 2]) : 0, low);
      out += static_cast<char>((high * 16 + low) % 256);
      i += 3;
    }
  }
  return out;
}

}  // namespace tegamix_test
