// imap_utf7.cpp -- modified UTF-7 for IMAP folder names.
#include "mail/text/imap_utf7.h"

#include <cstdint>
#include <vector>

namespace mail::imap {
namespace {

// Converts folder names between UTF-8 and modified UTF-7, and gives up on the whole name at the
// first malformed piece. Going out, each scalar value is decoded and checked, then either written
// as ASCII or gathered as UTF-16 units until the next printable character or the end closes the
// run. Coming in, base64 digits are packed back into 16-bit units, surrogates are joined, and the
// result is written as UTF-8. Both directions share this alphabet: digit_value must stay its exact
// inverse.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int digit_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

bool printable_ascii(std::uint32_t c) { return c >= 0x20 && c <= 0x7E; }

// The next scalar value of `s` from `i`, or nullopt for anything that is
// not well-formed UTF-8.
std::optional<std::uint32_t> next_scalar(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra;
  std::uint32_t c, least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  // The lead byte needs `extra` more bytes after it. The subtraction cannot wrap, since the caller
  // keeps i below the size.
  if (s.size() - i <= static_cast<std::size_t>(extra)) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char t = b(i + k);
    if ((t & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (t & 0x3F);
  }
  // `least` catches overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return c;
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One run of UTF-16 units in modified base64, closed with "-".
void append_run(std::string& out, const std::vector<std::uint16_t>& units) {
  out += '&';
  std::uint32_t bits = 0;
  int count = 0;
  for (std::uint16_t u : units) {
    bits = (bits << 16) | u;
    count += 16;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 0x3F];
    }
    // Drops the bits already written, so the next unit shifts in behind at most four left-over
    // bits. After 0x53D7 gives "U9", 0111 stays and begins the next digit.
    bits &= (1u << count) - 1;
  }
  // Zero bits fill the last digit; folder_from_wire refuses any other filling.
  if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3F];
  out += '-';
}

}  // namespace

std::optional<std::string> folder_to_wire(std::string_view utf8) {
  std::string out;
  std::vector<std::uint16_t> run;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::optional<std::uint32_t> c = next_scalar(utf8, i);
    if (!c) return std::nullopt;
    if (printable_ascii(*c)) {
      // The pending run must go out before the ASCII character, or the name's order would change.
      if (!run.empty()) {
        append_run(out, run);
        run.clear();
      }
      out += static_cast<char>(*c);
      if (*c == '&') out += '-';
    } else if (*c < 0x10000) {
      run.push_back(static_cast<std::uint16_t>(*c));
    } else {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
      const std::uint32_t v = *c - 0x10000;
      run.push_back(static_cast<std::uint16_t>(0xD800 | (v >> 10)));
      run.push_back(static_cast<std::uint16_t>(0xDC00 | (v & 0x3FF)));
    }
  }
  if (!run.empty()) append_run(out, run);
  return out;
}

std::optional<std::string> folder_from_wire(std::string_view wire) {
  std::string out;
  std::size_t i = 0;
  while (i < wire.size()) {
    const unsigned char c = static_cast<unsigned char>(wire[i]);
    if (!printable_ascii(c)) return std::nullopt;
    ++i;
    if (c != '&') {
      out += static_cast<char>(c);
      continue;
    }
    // Taken before the run loop, which would refuse "&-" as a run without a unit.
    if (i < wire.size() && wire[i] == '-') {
      out += '&';
      ++i;
      continue;
    }
    std::uint32_t bits = 0;
    int count = 0;
    std::uint32_t high = 0;  // a high surrogate waiting for its partner
    bool closed = false;
    bool any = false;
    while (i < wire.size()) {
      const char d = wire[i++];
      if (d == '-') {
        closed = true;
        break;
      }
      const int v = digit_value(d);
      if (v < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
      count += 6;
      // Three digits make 18 bits: one unit, with two bits carried over.
      if (count < 16) continue;
      count -= 16;
      const std::uint32_t unit = (bits >> count) & 0xFFFF;
      bits &= (1u << count) - 1;
      any = true;
      if (high) {
        if (unit < 0xDC00 || unit > 0xDFFF) return std::nullopt;
        append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        high = 0;
      } else if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return std::nullopt;
      } else if (printable_ascii(unit)) {
        return std::nullopt;
      } else {
        append_utf8(out, unit);
      }
    }
    // Six or more left-over bits mean a surplus digit, refused even when zero: one unit takes
    // three digits, and a fourth would leave eight bits.
    if (!closed || !any || high || count >= 6 || bits != 0) return std::nullopt;
  }
  return out;
}

}  // namespace mail::imap
