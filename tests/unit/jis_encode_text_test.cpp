// jis_encode_text_test.cpp -- the encoder by length, as an upload sends a
// file: zero bytes copied, a character whose JIS code holds a zero byte in a
// run of its own, the text going on after it; and its bound, which such
// characters make larger than the shift2jis one.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "charset/jis_encode.h"
#include "common/builds.h"

namespace tegamix {
namespace {

// Into exactly the room it asks for, from an exact-size copy, so that
// AddressSanitizer sees any stray access.
std::string encode_text(const std::string& text) {
  const std::size_t n = text.size();
  auto in = std::make_unique<byte[]>(n + 1);
  std::copy(text.begin(), text.end(), in.get());
  in[n] = 0;
  const std::size_t room = jis_encode_text_bound(n) + jis_encode_slack;
  auto out = std::make_unique<byte[]>(room);
  const std::size_t length = jis_encode_text(in.get(), n, out.get());
  EXPECT_LE(length, jis_encode_text_bound(n)) << n;
  return std::string(reinterpret_cast<const char*>(out.get()), length < room ? length : 0);
}

// The same text as shift2jis's core takes it, cut before each character
// whose JIS code holds a zero byte, that character written alone: the form
// an upload has always sent.
std::string by_pieces(const std::string& text) {
  auto piece = [](const std::string& part) {
    std::string out(jis_encode_bound(part.size()) + jis_encode_slack, '\0');
    const std::size_t length =
        jis_encode(reinterpret_cast<const byte*>(part.c_str()), part.size(),
                   reinterpret_cast<byte*>(out.data()), jis_encode_bound(part.size()));
    out.resize(length);
    return out;
  };
  auto lead = [](unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); };
  std::string out;
  std::size_t start = 0;
  for (std::size_t j = 0; j < text.size();) {
    if (!lead(static_cast<unsigned char>(text[j]))) {
      ++j;
      continue;
    }
    if (j + 1 < text.size() && text[j + 1] == '\x1F') {
      out += piece(text.substr(start, j - start));
      // The core gives ESC $ B and the code's first byte, the zero ending it.
      const std::string pair = piece(text.substr(j, 2));
      out += pair + std::string(1, '\0') + "\x1B(B";
      start = j + 2;
    }
    j += 2;
  }
  return out + piece(text.substr(start));
}

TEST(JisEncodeText, ZeroPairsGoInRunsOfTheirOwn) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {std::string("\x82\x1F", 2), std::string("\x1B$B\x23\x00\x1B(B", 8)},
      {std::string("a\x82\x1Fz", 4), std::string("a\x1B$B\x23\x00\x1B(Bz", 10)},
      // After a two-byte character or a katakana, two-byte mode is left first.
      {std::string("\x82\xA0\x82\x1F", 4),
       std::string("\x1B$B\x24\x22\x1B(B\x1B$B\x23\x00\x1B(B", 16)},
      {std::string("\xB1\x82\x1F", 3), std::string("\x1B$B\x25\x22\x1B(B\x1B$B\x23\x00\x1B(B", 16)},
      // And entered again after it.
      {std::string("\x82\x1F\x82\xA0", 4),
       std::string("\x1B$B\x23\x00\x1B(B\x1B$B\x24\x22\x1B(B", 16)},
      // Zero bytes of the text are copied, and a lead byte takes one as its trail.
      {std::string("a\0b\x82\0", 5), std::string("a\0b\x1B$B\x23\xE1\x1B(B", 11)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_text(c.text), c.expected);
    EXPECT_EQ(by_pieces(c.text), c.expected);
  }
}

// Texts rich in lead bytes, 0x1F, katakana and zero bytes, long enough for
// the blocks of the vector paths, give what the pieces give, in every build.
TEST(JisEncodeText, RandomTextsGiveWhatThePiecesGive) {
  const unsigned char alphabet[] = {'a',  0x00, 0x1F, 0x82, 0xA0, 0xE0,
                                    0xB1, 0xB6, 0xDE, 0x40, 0xFF};
  std::mt19937 rng(1931);
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 200, '\0');
    for (auto& c : text) c = static_cast<char>(alphabet[rng() % std::size(alphabet)]);
    if (round % 3 == 0) text.insert(rng() % (text.size() + 1), std::string(40, '\x88'));
    ASSERT_EQ(encode_text(text), by_pieces(text)) << round;
  }
}

// Every sequence of up to seven characters of each kind stays within the
// bound; a katakana before each zero pair reaches it but for the last bytes.
TEST(JisEncodeText, BoundHoldsTheWorstCase) {
  const std::string kinds[] = {"a",   "\xB1", "\xB6\xDE", "\x82\xA0", std::string("\x82\x1F", 2),
                               "\x82"};
  std::string text;
  auto every = [&](auto& self, int depth) -> void {
    encode_text(text);
    if (depth == 0) return;
    for (const std::string& k : kinds) {
      text += k;
      self(self, depth - 1);
      text.resize(text.size() - k.size());
    }
  };
  every(every, 7);
  std::string worst;
  while (worst.size() < 3000) worst += "\xB1\x82\x1F";
  EXPECT_EQ(encode_text(worst).size(), worst.size() / 3 * 16);
  EXPECT_GE(jis_encode_text_bound(worst.size()), worst.size() / 3 * 16);
  EXPECT_LE(jis_encode_text_bound(worst.size()), worst.size() / 3 * 16 + 3);
}

}  // namespace
}  // namespace tegamix
