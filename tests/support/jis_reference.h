// jis_reference.h -- both ISO-2022-JP conversions, one byte at a time.
//
// Plain definitions of the rules for the block-at-a-time converters to agree
// with. The katakana tables are written out here, not taken from src/, so
// that a wrong entry there cannot agree with itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tegamix_test {

// ISO-2022-JP to Shift_JIS: the decoder's rules, one pass at a time, exactly
// as written down. The result ends at its first zero byte.
inline std::string reference_jis_decode(const std::string& d) {
  using byte = std::uint8_t;
  const std::size_t n = d.size();
  auto at = [&](std::size_t k) -> byte { return k < n ? static_cast<byte>(d[k]) : 0; };
  auto seq = [&](std::size_t k, byte b1, byte b2) {
    return at(k) == 0x1B && at(k + 1) == b1 && at(k + 2) == b2;
  };
  std::string out;
  bool two = false;
  std::size_t i = 0;
  while (i < n) {
    const struct {
      byte b1, b2;
      bool two;
    } steps[] = {{'$', '@', true}, {'(', 'J', false}, {'$', 'B', true}, {'(', 'B', false},
                 {'$', '@', true}, {'(', 'J', false}, {'$', 'B', true}};
    for (auto s : steps)
      if (seq(i, s.b1, s.b2)) i += 3, two = s.two;
    if (seq(i, '(', 'B')) {
      i += 3;
      two = false;
      out.push_back(static_cast<char>(at(i)));
      i += 1;
      continue;
    }
    if (i >= n) break;
    if (two && i + 1 < n) {
      const byte j1 = at(i), j2 = at(i + 1);
      byte s2 = static_cast<byte>(j2 + ((j1 & 1) ? 0x1F : 0x7D));
      if (s2 >= 0x7F) s2 = static_cast<byte>(s2 + 1);
      int t = static_cast<std::int8_t>(static_cast<byte>(j1 - 0x21));
      t = t >= 0 ? t / 2 : -((-t + 1) / 2);
      byte s1 = static_cast<byte>(t + 0x81);
      if (s1 > 0x9F) s1 = static_cast<byte>(s1 + 0x40);
      out.push_back(static_cast<char>(s1));
      out.push_back(static_cast<char>(s2));
      i += 2;
    } else {
      out.push_back(static_cast<char>(at(i)));
      i += 1;
    }
  }
  return out.substr(0, out.find('\0'));
}

// Shift_JIS to ISO-2022-JP, one character at a time, half-width katakana
// folded into full-width characters from the published tables. The result
// ends at its first zero byte.
inline std::string reference_jis_encode(const std::string& s) {
  using byte = std::uint8_t;
  static const std::uint16_t singles[] = {
      0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529,
      0x2563, 0x2565, 0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B,
      0x252D, 0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541,
      0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D, 0x254E, 0x254F, 0x2552, 0x2555,
      0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,
      0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C};
  static const struct {
    byte kana, mark;
    std::uint16_t jis;
  } voiced[] = {
      {0xB6, 0xDE, 0x252C}, {0xB7, 0xDE, 0x252E}, {0xB8, 0xDE, 0x2530}, {0xB9, 0xDE, 0x2532},
      {0xBA, 0xDE, 0x2534}, {0xBB, 0xDE, 0x2536}, {0xBC, 0xDE, 0x2538}, {0xBD, 0xDE, 0x253A},
      {0xBE, 0xDE, 0x253C}, {0xBF, 0xDE, 0x253E}, {0xC0, 0xDE, 0x2540}, {0xC1, 0xDE, 0x2542},
      {0xC2, 0xDE, 0x2545}, {0xC3, 0xDE, 0x2547}, {0xC4, 0xDE, 0x2549}, {0xCA, 0xDE, 0x2550},
      {0xCB, 0xDE, 0x2553}, {0xCC, 0xDE, 0x2556}, {0xCD, 0xDE, 0x2559}, {0xCE, 0xDE, 0x255C},
      {0xCA, 0xDF, 0x2551}, {0xCB, 0xDF, 0x2554}, {0xCC, 0xDF, 0x2557}, {0xCD, 0xDF, 0x255A},
      {0xCE, 0xDF, 0x255D}, {0xB3, 0xDE, 0x2574}};
  std::string out;
  bool two = false;
  auto enter = [&] {
    if (!two) out += "\x1b$B", two = true;
  };
  auto leave = [&] {
    if (two) out += "\x1b(B", two = false;
  };
  auto put = [&](unsigned jis) {
    out.push_back(static_cast<char>(jis >> 8));
    out.push_back(static_cast<char>(jis & 0xFF));
  };
  const std::size_t n = s.size();
  for (std::size_t j = 0; j < n;) {
    const byte a = static_cast<byte>(s[j]);
    const byte b = j + 1 < n ? static_cast<byte>(s[j + 1]) : 0;
    if ((a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xEF)) {
      enter();
      const byte t = static_cast<byte>(a <= 0x9F ? a - 0x71 : a - 0xB1);
      byte j1 = static_cast<byte>(2 * t + 1);
      const byte u = static_cast<byte>(b >= 0x7F ? b - 1 : b);
      byte j2;
      if (u >= 0x9E) {
        j1 = static_cast<byte>(j1 + 1);
        j2 = static_cast<byte>(u - 0x7D);
      } else {
        j2 = static_cast<byte>(u - 0x1F);
      }
      put(static_cast<unsigned>(j1 << 8 | j2));
      j += 2;
      continue;
    }
    bool matched = false;
    for (auto v : voiced)
      if (b != 0 && a == v.kana && b == v.mark) {
        enter();
        put(v.jis);
        j += 2;
        matched = true;
        break;
      }
    if (matched) continue;
    if (a >= 0x20 && a <= 0x7E) {
      leave();
      out.push_back(static_cast<char>(a));
    } else if (a >= 0xA1 && a <= 0xDF) {
      enter();
      put(singles[a - 0xA1]);
    } else {
      leave();
      out.push_back(static_cast<char>(a));
    }
    j += 1;
  }
  leave();
  return out.substr(0, out.find('\0'));
}

}  // namespace tegamix_test
