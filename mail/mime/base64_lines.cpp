// base64_lines.cpp -- base64 with and without 76-character lines.
#include "mail/mime/base64_lines.h"

namespace mail {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs n bytes (1 to 3) into 24 bits and reads them as four 6-bit indexes. The single byte 0x4D
// gives indexes 19 and 16, then two pads: "TQ==".
void encode_group(const unsigned char* g, int n, char* out) {
  const unsigned v =
      (unsigned{g[0]} << 16) | (unsigned{n > 1 ? g[1] : 0u} << 8) | unsigned{n > 2 ? g[2] : 0u};
  out[0] = alphabet[(v >> 18) & 63];
  out[1] = alphabet[(v >> 12) & 63];
  out[2] = n > 1 ? alphabet[(v >> 6) & 63] : '=';
  out[3] = n > 2 ? alphabet[v & 63] : '=';
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const int n = static_cast<int>(bytes.size() - i < 3 ? bytes.size() - i : 3);
    unsigned char g[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k)
      g[k] = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
    char four[4];
    encode_group(g, n, four);
    out.append(four, 4);
  }
  return out;
}

void Base64Lines::put(char c) {
  out_ += c;
  if (++column_ == 76) {
    out_ += "\r\n";
    column_ = 0;
  }
}

// One or two bytes short of a group wait in group_ for the next call, and column_ carries on as
// well, so the way the input is split does not change the text.
std::string Base64Lines::add(std::string_view bytes) {
  out_.clear();
  // 57 bytes make 76 symbols plus CR LF, 78 in all; the 80 covers the unfinished line.
  out_.reserve(bytes.size() / 57 * 78 + 80);
  for (char c : bytes) {
    group_[in_group_++] = static_cast<unsigned char>(c);
    if (in_group_ == 3) {
      char four[4];
      encode_group(group_, 3, four);
      for (char x : four) put(x);
      in_group_ = 0;
    }
  }
  return std::move(out_);
}

std::string Base64Lines::finish() {
  out_.clear();
  if (in_group_ > 0) {
    char four[4];
    // Past in_group_ the array may hold bytes of the previous group; encode_group ignores them
    // because of n.
    encode_group(group_, in_group_, four);
    // Lines break after 76 data characters; the pads do not count.
    for (char x : four) {
      if (x == '=')
        out_ += x;
      else
        put(x);
    }
    in_group_ = 0;
  }
  return std::move(out_);
}

}  // namespace mail
