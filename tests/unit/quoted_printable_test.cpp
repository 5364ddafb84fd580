// quoted_printable_test.cpp -- qpencode, qp_encoded_length and qpdecode.
#include "encoding/quoted_printable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/qp_reference.h"

namespace tegamix {
namespace {

std::string S(const char* s, std::size_t n) { return std::string(s, n); }

struct Encoded {
  std::string text;
  unsigned column;
};

// Encodes into an exact-size heap block of qp_encoded_length + 1 bytes, so
// that AddressSanitizer sees any write past the NUL.
Encoded encode(const std::string& in, unsigned column = 0) {
  const auto* p = reinterpret_cast<const byte*>(in.data());
  const std::size_t length = qp_encoded_length(p, in.size(), column);
  if (column == 0) {
    EXPECT_LE(length, qp_encode_bound(in.size()));
  }
  std::unique_ptr<byte[]> out(new byte[length + 1]);
  std::memset(out.get(), '#', length + 1);
  unsigned col = column;
  EXPECT_EQ(qpencode(p, in.size(), out.get(), col), length);
  EXPECT_EQ(out[length], 0);
  return {std::string(reinterpret_cast<char*>(out.get()), length), col};
}

// Decodes from an exact-size copy (so that a read past the NUL is caught)
// into an exact-size block of n + 1 bytes, whose bytes behind the result's
// NUL must keep their values.
std::string decode(const std::string& text) {
  std::unique_ptr<byte[]> in(new byte[text.size() + 1]);
  std::memcpy(in.get(), text.data(), text.size());
  in[text.size()] = 0;
  std::unique_ptr<byte[]> out(new byte[text.size() + 1]);
  std::memset(out.get(), '#', text.size() + 1);
  const std::size_t count = qpdecode(in.get(), text.size(), out.get());
  EXPECT_LE(count, text.size());
  EXPECT_EQ(out[count], 0);
  // Nothing is written behind the NUL.
  for (std::size_t i = count + 1; i <= text.size(); ++i) EXPECT_EQ(out[i], '#') << i;
  return std::string(reinterpret_cast<char*>(out.get()), count);
}

bool literal(unsigned char c) { return c >= 0x21 && c <= 0x7E && c != '.' && c != '='; }

// The column rules byte by byte, written for clarity: the oracle for the
// encoder on arbitrary input.
std::string reference_encode(const std::string& in, unsigned& col) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : in) {
    if (literal(c)) {
      out += static_cast<char>(c);
      if (++col == 75) out += "=\r\n", col = 0;
    } else {
      if (col >= 73) out += "=\r\n", col = 0;
      out += '=';
      out += hex[c >> 4];
      out += hex[c & 15];
      col += 3;
      if (col == 75) out += "=\r\n", col = 0;
    }
  }
  return out;
}

// The lines of an encoding, split at its soft breaks.
std::vector<std::string> soft_lines(const std::string& e) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t k; (k = e.find("=\r\n", at)) != std::string::npos; at = k + 3)
    lines.push_back(e.substr(at, k - at));
  lines.push_back(e.substr(at));
  return lines;
}

// ---- Encoder ----

TEST(QuotedPrintableEncode, EveryByteAloneIsLiteralOrAnUppercaseEscape) {
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned c = 0; c < 256; ++c) {
    const std::string in(1, static_cast<char>(c));
    const std::string expected =
        literal(static_cast<unsigned char>(c)) ? in : std::string{'=', hex[c >> 4], hex[c & 15]};
    EXPECT_EQ(encode(in).text, expected) << c;
  }
}

TEST(QuotedPrintableEncode, Cases) {
  const std::string a72(72, 'a'), a73(73, 'a'), a74(74, 'a'), a75(75, 'a');
  std::string esc25;
  for (int i = 0; i < 25; ++i) esc25 += "=20";
  struct Case {
    std::string in;
    std::string out;
    unsigned column;
    const char* why;
  };
  const Case cases[] = {
      {"", "", 0, "empty"},
      {"!-/<>~", "!-/<>~", 6, "literals unchanged"},
      {" \t.=\r\n", "=20=09=2E=3D=0D=0A", 18, "space, tab, dot, equals, CR, LF escaped"},
      {S("\x7F\x80\xFF\0", 4), "=7F=80=FF=00", 12, "0x7F, 8-bit and NUL bytes escaped"},
      {a75, a75 + "=\r\n", 0, "75 literals: a soft break and nothing after it"},
      {std::string(80, 'a'), a75 + "=\r\n" + "aaaaa", 5, "80 literals"},
      {std::string(25, ' '), esc25 + "=\r\n", 0, "25 escapes fill a line"},
      {a74 + " ", a74 + "=\r\n=20", 3, "an escape at column 74 moves down"},
      {a73 + " ", a73 + "=\r\n=20", 3, "an escape at column 73 moves down"},
      {a72 + " ", a72 + "=20=\r\n", 0, "an escape at column 72 ends the line at 75"},
      {std::string(71, 'a') + " b", std::string(71, 'a') + "=20b=\r\n", 0,
       "a literal that reaches 75 after an escape"},
      {a74 + "a" + "b", a75 + "=\r\nb", 1, "the line count restarts after a break"},
  };
  for (const auto& c : cases) {
    const Encoded e = encode(c.in);
    EXPECT_EQ(e.text, c.out) << c.why;
    EXPECT_EQ(e.column, c.column) << c.why;
  }
}

TEST(QuotedPrintableEncode, ContinuesFromTheGivenColumn) {
  Encoded e = encode("abcde", 70);
  EXPECT_EQ(e.text, "abcde=\r\n");
  EXPECT_EQ(e.column, 0u);
  e = encode(" ", 73);
  EXPECT_EQ(e.text, "=\r\n=20");
  EXPECT_EQ(e.column, 3u);
  e = encode("x", 10);
  EXPECT_EQ(e.column, 11u);
}

// Arbitrary input at every starting column: the encoder and its length agree
// with the byte-by-byte rules, no line exceeds 76 characters, every broken
// line holds 73 to 75 characters, and no escape straddles a break.
TEST(QuotedPrintableEncode, AgreesWithTheRulesOnArbitraryInput) {
  std::mt19937 rng(2045);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = rng() % 400;
    const std::size_t odds = 1 + rng() % 8;  // one in `odds` bytes needs an escape
    std::string in;
    for (std::size_t i = 0; i < n; ++i)
      in +=
          rng() % odds == 0 ? static_cast<char>(rng() % 256) : static_cast<char>('A' + rng() % 26);
    const unsigned start = round % 10 == 0 ? static_cast<unsigned>(rng() % 75) : 0;
    unsigned col = start;
    const std::string expected = reference_encode(in, col);
    const Encoded e = encode(in, start);
    ASSERT_EQ(e.text, expected);
    ASSERT_EQ(e.column, col);
    if (start != 0) continue;
    const auto lines = soft_lines(e.text);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(lines[k].find_first_of("\r\n"), std::string::npos);
      if (k + 1 < lines.size()) {
        EXPECT_GE(lines[k].size(), 73u);
        EXPECT_LE(lines[k].size(), 75u);
      } else {
        EXPECT_LE(lines[k].size(), 74u);
      }
      // Every "=" begins a whole escape on its own line.
      for (std::size_t at = lines[k].find('='); at != std::string::npos;
           at = lines[k].find('=', at + 1))
        EXPECT_LE(at + 3, lines[k].size());
    }
  }
}

TEST(QuotedPrintableEncode, FirstBreakAfter75LiteralsWhateverTheLength) {
  for (std::size_t n : {75u, 76u, 150u, 151u, 1000u}) {
    const std::string e = encode(std::string(n, 'q')).text;
    EXPECT_EQ(e.find("=\r\n"), 75u) << n;
  }
}

TEST(QuotedPrintableEncode, BoundIsReachedWhenEveryByteIsEscaped) {
  for (std::size_t n : {0u, 24u, 25u, 26u, 99u, 100u, 1000u}) {
    const std::string in(n, '\x80');
    EXPECT_EQ(encode(in).text.size(), qp_encode_bound(n)) << n;
  }
  EXPECT_EQ(qp_encode_bound(100), 312u);
}

// ---- Decoder ----

TEST(QuotedPrintableDecode, Cases) {
  struct Case {
    std::string in;
    std::string out;
    const char* why;
  };
  const Case cases[] = {
      {"", "", "empty"},
      {"plain text.", "plain text.", "no escapes"},
      {"a=\r\nb", "ab", "soft break"},
      {"abc=\r\n", "abc", "soft break at the end"},
      {"=\r\n=\r\n", "", "only soft breaks"},
      {"a=\nbc",
       "a\x0B"
       "c",
       "= before a bare LF is an escape: LF keeps 0, b is 11"},
      {"=3d=3D", "==", "lowercase and uppercase digits alike"},
      {"=E3=81=82", "\xE3\x81\x82", "UTF-8 bytes"},
      {"=4G", "\x50", "G is 16 and wraps into the sum"},
      {"=zz", "\x53", "z is 35: 35*16+35 mod 256"},
      {"=:0=@@", "\xA0\x10", ": is 10, @ is 16"},
      {"=41=\x80\x80", "AA", "non-digits repeat the previous escape's values"},
      {"=\x80\x80", S("\0", 1), "non-digits with no escape before give 0"},
      {"=4\x80=\x80"
       "2",
       "\x40\x42", "each position keeps its own value"},
      {"==41",
       "\xD4"
       "1",
       "= as a digit is 13"},
      {"=41=", "AA", "= last: both digits remembered"},
      {"=41=5", "AQ", "= next-to-last: the missing digit remembered"},
      {"=\r", S("\0", 1), "= CR at the end is an escape"},
      {"x=", S("x\0", 2), "= last with nothing remembered"},
      {"a=00b", S("a\0b", 3), "a decoded NUL is kept and counted"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.why;
}

// Escapes, soft breaks and cut-short escapes at every offset of long texts,
// so that the word-at-a-time copy hands over at every position and the end
// of the text falls at every phase: the decoder must agree with the rules.
TEST(QuotedPrintableDecode, AgreesWithTheRulesOnArbitraryText) {
  std::mt19937 rng(2045);
  const std::string pieces[] = {"=",    "=\r\n", "\r", "\n", "=4",  "=A", "=f", "=G",       "=z",
                                "\x80", " ",     "a",  "0",  "=3D", ":",  "@",  "bcdefghij"};
  for (int round = 0; round < 4000; ++round) {
    const std::size_t count = rng() % 200;
    const std::size_t plain = rng() % 20;  // plain runs between the pieces
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      text += pieces[rng() % std::size(pieces)];
      text += std::string(rng() % (plain + 1), static_cast<char>('k' + rng() % 10));
    }
    ASSERT_EQ(decode(text), tegamix_test::reference_qp_decode(text)) << text;
  }
}

// ---- Round trips ----

TEST(QuotedPrintable, RandomRoundTrips) {
  std::mt19937 rng(76);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {57u, 76u, 228u, 1000u, 65537u}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    for (unsigned mix : {1u, 3u, 50u}) {  // all random bytes, mostly literals, nearly all literals
      std::string data;
      for (std::size_t i = 0; i < n; ++i)
        data += rng() % mix == 0 ? static_cast<char>(rng() & 0xFF)
                                 : static_cast<char>('!' + rng() % 13);
      ASSERT_EQ(decode(encode(data).text), data) << n;
    }
  }
}

}  // namespace
}  // namespace tegamix
