#include "mail/text/printable.h"

#include <cstdint>

namespace mail {
namespace {

// The length of the UTF-8 character at the start of `s` when it is a
// whole, shortest-form one, else 0; `code` gets its code point.
std::size_t utf8_character(std::string_view s, std::uint32_t& code) {
  const auto u = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = u(0);
  const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (n == 0 || lead > 0xF4 || s.size() < n) return 0;
  code = lead & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((u(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (u(i) & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string r;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      r += c < 0x20 || c == 0x7F ? '?' : text[i];
      ++i;
      continue;
    }
    // A C1 control, spelt in UTF-8 or as the lone byte that some terminals
    // obey (0x9B starts a control sequence), is as much a control as ESC.
    std::uint32_t code = 0;
    const std::size_t n = utf8_character(text.substr(i), code);
    if (n == 0 || code < 0xA0) {
      r += '?';
      i += n ? n : 1;
      continue;
    }
    r.append(text.substr(i, n));
    i += n;
  }
  return r;
}

}  // namespace mail
