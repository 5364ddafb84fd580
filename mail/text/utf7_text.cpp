/*
 * Turns UTF-7 into UTF-8 in one forward pass: plain 7-bit characters are copied, while a "+" opens
 * a base64 run whose bits are gathered into 16-bit units. Each finished unit or joined surrogate
 * pair is written out at once. Unreadable input never stops the pass; it becomes U+FFFD and is
 * counted.
 */
#include "mail/text/utf7_text.h"

#include <cstdint>

namespace mail {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Does not check for surrogates: the caller joins or rejects them first.
void put(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string utf7_to_utf8(std::string_view s, std::size_t* invalid) {
  std::string out;
  out.reserve(s.size());
  auto bad = [&] {
    out += "\xEF\xBF\xBD";
    if (invalid) ++*invalid;
  };
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      bad();
      ++i;
      continue;
    }
    if (c != '+') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i < s.size() && s[i] == '-') {  // "+-" is "+"
      out += '+';
      ++i;
      continue;
    }
    // The run: 16-bit units from its bits, surrogate pairs joined.
    std::uint32_t bits = 0;
    int nbits = 0;
    char32_t high = 0;
    for (; i < s.size(); ++i) {
      const int v = base64_value(s[i]);
      if (v < 0) break;
      // At most 14 bits wait here before six more come in, so the mask drops only bits already
      // used. "AGE" gives 18 bits: the top 16 are 0x0061, "a", and two zero bits stay.
      bits = (bits << 6 | static_cast<std::uint32_t>(v)) & 0x3FFFFF;
      nbits += 6;
      if (nbits < 16) continue;
      nbits -= 16;
      const char32_t unit = bits >> nbits & 0xFFFF;
      if (high) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
          // D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
          put(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
          high = 0;
          continue;
        }
        // Only the waiting high surrogate is lost; the present unit is still judged below, as it
        // may be a character or start a new pair.
        bad();
        high = 0;
      }
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        bad();
      } else {
        put(out, unit);
      }
    }
    if (high) bad();
    // Bits left over that are not zero: a unit cut off.
    if (nbits >= 6 || (bits & ((1u << nbits) - 1)) != 0) bad();
    // A "-" that ends the run is absorbed; any other character is text.
    if (i < s.size() && s[i] == '-') ++i;
  }
  return out;
}

}  // namespace mail
