// base64_test.cpp -- b64encode, b64_encoded_length and the lenient b64decode.
#include "encoding/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/base64_reference.h"

namespace tegamix {
namespace {

std::string S(const char* s, std::size_t n) { return std::string(s, n); }

// Encodes into an exact-size heap block, so that AddressSanitizer sees any
// write past b64_encoded_length(n) + 1.
std::string encode(const std::string& in) {
  const std::size_t size = b64_encoded_length(in.size()) + 1;
  std::unique_ptr<byte[]> out(new byte[size]);
  std::memset(out.get(), '#', size);
  EXPECT_EQ(b64encode(reinterpret_cast<const byte*>(in.data()), in.size(), out.get()), size - 1);
  EXPECT_EQ(out[size - 1], 0) << "length " << in.size();
  return std::string(reinterpret_cast<char*>(out.get()), size - 1);
}

struct Decoded {
  std::string bytes;
  std::size_t count;
};

// Decodes from an exact-size copy of the text into an exact-size block of
// n + 1 bytes; checks the NUL behind the counted bytes and that nothing
// behind it was written.
Decoded decode(const std::string& text) {
  std::unique_ptr<byte[]> in(new byte[text.size() + 1]);
  std::memcpy(in.get(), text.data(), text.size());
  in[text.size()] = 0;
  std::unique_ptr<byte[]> out(new byte[text.size() + 1]);
  std::memset(out.get(), '#', text.size() + 1);
  const std::size_t count = b64decode(in.get(), text.size(), out.get());
  EXPECT_LE(count, text.size() * 3 / 4);
  EXPECT_EQ(out[count], 0);
  for (std::size_t i = count + 1; i <= text.size(); ++i)
    EXPECT_EQ(out[i], '#') << "written behind the NUL at " << i;
  return {std::string(reinterpret_cast<char*>(out.get()), count), count};
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// The encoding with its CR LF pairs taken out.
std::string unbroken(const std::string& encoded) {
  std::string s;
  for (char c : encoded)
    if (c != '\r' && c != '\n') s += c;
  return s;
}

// ---- RFC 4648, section 10 ----

struct Vector {
  const char* raw;
  const char* encoded;
};
constexpr Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648VectorsBothWays) {
  for (const auto& v : kRfc4648) {
    EXPECT_EQ(encode(v.raw), v.encoded) << v.raw;
    const Decoded d = decode(v.encoded);
    EXPECT_EQ(d.bytes, v.raw) << v.encoded;
    EXPECT_EQ(d.count, std::strlen(v.raw));
  }
}

// ---- Encoder: line layout ----

TEST(Base64Encode, LineBreaksFollowEvery76thDataCharacter) {
  const std::string a57(57, 'a');
  struct Case {
    std::size_t n;
    std::string expected_tail;  // the end of the encoding
    std::size_t length;
  };
  const Case cases[] = {
      {0, "", 0},
      {56, "YWE=", 76},          // 75 data characters and one pad, no break
      {57, "YWFh\r\n", 78},      // one full line, ended by CR LF
      {58, "YWFh\r\nYQ==", 82},  // the next line holds two data characters
      {114, "YWFh\r\n", 156},    // two full lines
      {228, "YWFh\r\n", 312},    // four full lines: one upload chunk
  };
  for (const auto& c : cases) {
    const std::string e = encode(std::string(c.n, 'a'));
    EXPECT_EQ(e.size(), c.length) << c.n;
    ASSERT_GE(e.size(), c.expected_tail.size());
    EXPECT_EQ(e.substr(e.size() - c.expected_tail.size()), c.expected_tail) << c.n;
  }
  std::string line;
  for (int i = 0; i < 19; ++i) line += "YWFh";
  EXPECT_EQ(encode(std::string(114, 'a')), line + "\r\n" + line + "\r\n");
}

// Every length up to 300 and around each line boundary up to 40 lines: the
// encoding is the unbroken base64 cut into lines of 76, a CR LF after every
// 76th data character, pads never counted and never breaking a line.
TEST(Base64Encode, LayoutHoldsForEveryLength) {
  std::mt19937 rng(4648);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t k = 1; k <= 40; ++k)
    for (std::size_t d : {57 * k - 1, 57 * k, 57 * k + 1}) lengths.push_back(d);
  for (std::size_t n : lengths) {
    const std::string e = encode(random_bytes(rng, n));
    const std::string flat = unbroken(e);
    ASSERT_EQ(flat.size(), 4 * ((n + 2) / 3)) << n;
    std::size_t data = 0;
    std::string expected;
    for (char c : flat) {
      expected += c;
      if (c == '=') continue;
      if (++data % 76 == 0) expected += "\r\n";
    }
    EXPECT_EQ(e, expected) << n;
    EXPECT_EQ(data, (4 * n + 2) / 3) << n;
    EXPECT_EQ(b64_encoded_length(n), e.size()) << n;
  }
}

TEST(Base64Encode, LengthFormulaForLargeInputs) {
  for (std::size_t n : {5700u, 5701u, 100000u, 150000u, 1u << 20}) {
    const std::size_t data = (4 * n + 2) / 3;
    EXPECT_EQ(b64_encoded_length(n), 4 * ((n + 2) / 3) + 2 * (data / 76)) << n;
  }
  EXPECT_EQ(b64_encoded_length(57 * 1000), 76 * 1000 + 2 * 1000);
}

TEST(Base64Encode, NulBytesAreEncodedLikeAnyOther) {
  EXPECT_EQ(encode(S("\0\0\0", 3)), "AAAA");
  EXPECT_EQ(encode(S("a\0b", 3)), "YQBi");
  EXPECT_EQ(encode(S("\xFF\xFE\0", 3)), "//4A");
}

// Pieces of 228 bytes (four lines each) join into one continuous stream.
TEST(Base64Encode, PiecesOf228BytesJoinSeamlessly) {
  std::mt19937 rng(228);
  const std::string data = random_bytes(rng, 228 * 5 + 100);
  std::string joined;
  for (std::size_t at = 0; at < data.size(); at += 228) joined += encode(data.substr(at, 228));
  EXPECT_EQ(joined, encode(data));
}

// ---- Decoder ----

struct DecodeCase {
  std::string text;
  std::string bytes;
  const char* why;
};

TEST(Base64Decode, LenientRules) {
  const DecodeCase cases[] = {
      // Characters outside the alphabet are skipped wherever they are.
      {"Zm9v\r\nYmFy", "foobar", "CR LF"},
      {" Z m\t9v-Y*m\x01"
       "F\x80y\xFF",
       "foobar", "spaces, tabs, marks, controls, 8-bit"},
      {"\r\n\r\n", "", "nothing but line ends"},
      // Missing pads.
      {"Zg", "f", "two symbols give one byte"},
      {"Zm8", "fo", "three symbols give two bytes"},
      {"Z", "", "a single leftover symbol gives nothing"},
      {"Zm9vY", "foo", "a leftover symbol after a group"},
      // "=" is a zero symbol that counts.
      {"Zg=", S("f\0", 2), "two symbols and one pad: the pad is a zero symbol"},
      {"Zm=", "f`", "its second byte is the low bits of the second symbol"},
      {"Z===", "", "one symbol and three pads"},
      {"Zg==Zm9v", "ff", "two pads: every later group gives one byte"},
      {"Zm8=Zm9v", "fofo", "one pad: every later group gives two bytes"},
      {"Zm8=Zm9vZm9v", "fofofo", "the pad count is never reset"},
      {"Zg==Zm8=", "f", "a later pad counts before its own group is emitted"},
      {"Z===Zm9vZm9v", "", "three pads: no group gives anything any more"},
      {"Zg==Zm8", "ffo", "a trailing incomplete group ignores the pads"},
      {"Zg==Zm", "ff", "two trailing symbols after pads"},
      {"=Zg=", "\x01", "a pad first counts as well"},
      {"====", "", "pads alone"},
      // Decoded NUL bytes are counted.
      {"AAAA", S("\0\0\0", 3), "zero bytes"},
      {"YQBi", S("a\0b", 3), "a zero byte inside"},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.text);
    EXPECT_EQ(d.bytes, c.bytes) << c.why;
    EXPECT_EQ(d.count, c.bytes.size()) << c.why;
  }
}

TEST(Base64Decode, EmptyInput) {
  const Decoded d = decode("");
  EXPECT_EQ(d.count, 0u);
  EXPECT_EQ(d.bytes, "");
}

// Foreign characters and pads at every position of long texts, so that the
// whole-group fast path hands over to the exact step at every offset: the
// decoder must agree with the one-character-at-a-time rules.
TEST(Base64Decode, AgreesWithTheRulesOnArbitraryText) {
  std::mt19937 rng(2045);
  const std::string clean = "ABCXYZabcxyz0189+/";
  const std::string foreign = std::string("\r\n \t-*.\x80\xFF\x01", 10);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = rng() % 300;
    const std::size_t odds = 1 + rng() % 60;  // one in `odds` characters is not clean
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      if (rng() % odds != 0)
        text += clean[rng() % clean.size()];
      else if (rng() % 4 == 0)
        text += '=';
      else
        text += foreign[rng() % foreign.size()];
    }
    const std::string expected = tegamix_test::reference_base64_decode(text);
    const Decoded got = decode(text);
    ASSERT_EQ(got.bytes, expected) << text;
    ASSERT_EQ(got.count, expected.size()) << text;
  }
}

// ---- Round trips ----

TEST(Base64, RandomRoundTrips) {
  std::mt19937 rng(76);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {56u, 57u, 58u, 75u, 76u, 77u, 227u, 228u, 229u, 456u, 4000u, 65537u})
    lengths.push_back(n);
  for (std::size_t n : lengths) {
    const std::string data = random_bytes(rng, n);
    const std::string e = encode(data);
    const Decoded d = decode(e);
    ASSERT_EQ(d.bytes, data) << n;
    ASSERT_EQ(d.count, n);
    // Without the line ends, and with LF-only line ends, the same bytes.
    const std::string flat = unbroken(e);
    EXPECT_EQ(decode(flat).bytes, data) << n;
    std::string lf;
    for (std::size_t at = 0; at < flat.size(); at += 76) lf += flat.substr(at, 76) + "\n";
    EXPECT_EQ(decode(lf).bytes, data) << n;
  }
}

}  // namespace
}  // namespace tegamix
