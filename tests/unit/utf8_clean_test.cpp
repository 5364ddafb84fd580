// utf8_clean_test.cpp -- the no-break space and zero-width space passes.
//
// Expected bytes worked out by hand from the two passes: first each C2 A0
// becomes a space, then each E2 80 8B of the result goes, both scanning by
// bytes. Each case also runs behind and before long stretches of text, so
// that the skipping search meets its sequences far from both ends, and
// against a plain byte-by-byte rendering of the passes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "charset/utf8_clean.h"
#include "support/hex.h"

namespace tegamix {
namespace {

using tegamix_test::hex;

// Cleans an exact-size copy; checks the returned length against the NUL.
std::string clean(const std::string& text) {
  std::vector<byte> buffer(text.begin(), text.end());
  buffer.push_back(0);
  const std::size_t n = utf8_clean(buffer.data(), text.size());
  if (n > text.size() || buffer[n] != 0) return "(bad length)";
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

// The passes as plainly as they can be written.
std::string plain_pass(const std::string& text, const std::string& pattern,
                       const std::string& replacement) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, pattern.size(), pattern) == 0) {
      out += replacement;
      i += pattern.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}
std::string plain_clean(const std::string& text) {
  return plain_pass(plain_pass(text, "\xC2\xA0", " "), "\xE2\x80\x8B", "");
}

struct Case {
  const char* input;
  const char* expected;
};

const Case kCases[] = {
    {"", ""},
    {"a", "a"},
    {"abc", "abc"},
    {"a\xC2\xA0"
     "b",
     "a b"},
    {"x\xE2\x80\x8By", "xy"},
    {"\xC2\xA0", " "},
    {"\xE2\x80\x8B", ""},
    {"\xC2\xA0\xC2\xA0\xC2\xA0", "   "},
    {"\xE2\x80\x8B\xE2\x80\x8B", ""},
    // By bytes: a C2 before the pair stays, and so does any lone lead.
    {"\xC2\xC2\xA0", "\xC2 "},
    {"\xC2", "\xC2"},
    {"a\xC2", "a\xC2"},
    {"\xE2\x80", "\xE2\x80"},
    {"ab\xE2\x80", "ab\xE2\x80"},
    {"\xE2\xE2\x80\x8B", "\xE2"},
    {"\xE2\x80\xE2\x80\x8B\x8B", "\xE2\x80\x8B"},  // one pass, no second look
    // The passes in order: the first can break a zero-width space, and the
    // second can join a no-break space that the first no longer sees.
    {"\xE2\x80\xC2\xA0\x8B", "\xE2\x80 \x8B"},
    {"\xC2\xE2\x80\x8B\xA0", "\xC2\xA0"},
    // Other characters of the same lead bytes stay.
    {"\xC2\xA9\xE2\x80\x94\xE2\x80\x8C", "\xC2\xA9\xE2\x80\x94\xE2\x80\x8C"},
    {"\xE3\x81\x82\xC2\xA0\xE3\x81\x84\xE2\x80\x8B\xE3\x81\x86",
     "\xE3\x81\x82 \xE3\x81\x84\xE3\x81\x86"},
};

TEST(Utf8Clean, Cases) {
  const std::string filler(300, 'q');
  for (const Case& c : kCases) {
    const std::string input = c.input, expected = c.expected;
    EXPECT_EQ(hex(clean(input)), hex(expected)) << "input " << hex(input);
    EXPECT_EQ(hex(plain_clean(input)), hex(expected)) << "the plain passes, input " << hex(input);
    EXPECT_EQ(clean(filler + input + filler), filler + expected + filler) << hex(input);
    EXPECT_EQ(clean(input + filler + input), expected + filler + expected) << hex(input);
  }
}

// Random texts dense in the bytes that matter, against the plain passes.
TEST(Utf8Clean, AgreesWithThePlainPasses) {
  const char alphabet[] = {'\xC2', '\xA0', '\xE2', '\x80', '\x8B', 'a', ' '};
  std::mt19937 random(932);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 40, 'a');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    ASSERT_EQ(hex(clean(text)), hex(plain_clean(text))) << "input " << hex(text);
  }
}

}  // namespace
}  // namespace tegamix
