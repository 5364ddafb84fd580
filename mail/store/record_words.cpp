/*
 * Packs arbitrary bytes into words that hold no space or line end, and takes them apart again. A
 * writer escapes each value before joining them with spaces; a reader splits the line first and
 * unescapes each word after, since an escaped blank (%20) must not act as a separator. The views
 * from the split point into the line, which has to outlive them.
 */
#include "mail/store/record_words.h"

namespace mail::record {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string escape(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '%') {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

bool unescape(std::string_view word, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    const int hi = i + 1 < word.size() ? hex_value(word[i + 1]) : -1;
    const int lo = i + 2 < word.size() ? hex_value(word[i + 2]) : -1;
    // "%4" at the end gives hi = 4 and lo = -1 and fails; `out` then keeps what was decoded before
    // it.
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  // With <= a space at the end still yields an empty last word: "a " gives "a" and "", and an
  // empty line gives one empty word.
  while (at <= line.size()) {
    const std::size_t space = line.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace mail::record
