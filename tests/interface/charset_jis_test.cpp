// charset_jis_test.cpp -- jis2shift and shift2jis through the exports.
//
// The behaviours case by case (expected bytes worked out by hand from the
// conversion rules), each case run behind ASCII prefixes of 0 to 31 bytes,
// repeated into long texts, and offered every capacity that matters; then
// every JIS X 0208 character and every half-width katakana against vectors
// written by Python's own codecs (tools/jis_oracle).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/buffers.h"
#include "support/hex.h"
#include "support/jis_reference.h"
#include "tegamix.h"

namespace {

using tegamix_test::hex;
using tegamix_test::InputText;
using tegamix_test::OutputBuffer;
using Export = decltype(&jis2shift);

struct Case {
  const char* input;
  const char* expected;
  // Whether copies of the case joined by "|" give its result joined by "|":
  // the case ends in single-byte mode, takes nothing from the terminating
  // NUL and its result is not cut short by a zero byte.
  bool joins;
};

// Printable ASCII of every sort, none of it special to either converter.
const std::string kPrefix = "To: a.b@example.jp; (x) 0~9 [Q]!";
static_assert(sizeof "To: a.b@example.jp; (x) 0~9 [Q]!" == 33);

// One call with an exact-size input and an exact-size output of `capacity`.
::testing::AssertionResult converts(Export f, const std::string& text, std::size_t capacity,
                                    const std::string& result) {
  const std::string expected = result.size() <= capacity ? result : std::string();
  InputText in(text);
  OutputBuffer out(capacity);
  char* returned = f(in.get(), out.get());
  auto failure = [&] {
    return ::testing::AssertionFailure()
           << "input " << hex(text) << "capacity " << capacity << ": ";
  };
  if (returned != out.get()) return failure() << "returned another address";
  if (!out.untouched_after_result()) return failure() << "wrote behind the result's NUL";
  if (in.str() != text) return failure() << "modified its input";
  if (out.str() != expected)
    return failure() << "gave " << hex(out.str()) << "instead of " << hex(expected);
  return ::testing::AssertionSuccess();
}

// The capacities worth trying for a text of n bytes with a result of l: the
// empty buffer, each side of the result's length, each side of the input's
// length (the decoder's result never outgrows its input), each side of
// 1.5n + 64 (the scratch that shift2jis tries first) and the stretch around
// 5n + 3, the encoder's worst case, past which the capacity no longer limits
// how much scratch shift2jis takes.
std::vector<std::size_t> capacities(std::size_t n, std::size_t l) {
  std::set<std::size_t> caps = {0, 1, l, l + 1, n, n + 1, n + 3, n + 4, 8 * n + 64};
  for (std::size_t k = 62; k <= 66; ++k) caps.insert(n + n / 2 + k);
  if (l > 0) caps.insert(l - 1);
  if (n > 0) caps.insert(n - 1);
  for (std::size_t k = 0; k <= 40; k += (k < 8 || k > 28) ? 1 : 4) caps.insert(5 * n + k);
  return {caps.begin(), caps.end()};
}

::testing::AssertionResult converts_at_every_capacity(Export f, const std::string& text,
                                                      const std::string& result) {
  for (std::size_t cap : capacities(text.size(), result.size())) {
    auto r = converts(f, text, cap, result);
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

std::string joined(const std::string& s, int copies) {
  std::string out = s;
  for (int k = 1; k < copies; ++k) out += "|" + s;
  return out;
}

// Every case behind each prefix of 0 to 31 bytes, and, where it joins, as a
// text of many copies that runs past the converters' block-at-a-time paths.
void check_cases(Export f, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string input = c.input, expected = c.expected;
    for (std::size_t p = 0; p < kPrefix.size(); ++p) {
      const std::string prefix = kPrefix.substr(0, p);
      ASSERT_TRUE(converts_at_every_capacity(f, prefix + input, prefix + expected))
          << "prefix of " << p;
    }
    if (!c.joins) continue;
    for (int copies : {2, 3, 9, 40, 300}) {
      ASSERT_TRUE(converts_at_every_capacity(f, joined(input, copies), joined(expected, copies)))
          << copies << " copies";
    }
  }
}

// ---- jis2shift ------------------------------------------------------------

const std::vector<Case> kDecodeTwoByte = {
    {"\x1b$B\x24\x22\x1b(B", "\x82\xa0", true},
    {"\x1b$B\x30\x21\x1b(B", "\x88\x9f", true},
    {"\x1b$B\x5f\x21\x1b(B", "\xe0\x40", true},
    {"\x1b$B\x21\x21\x1b(B", "\x81\x40", true},
    {"\x1b$B\x7e\x7e\x1b(B", "\xef\xfc", true},
    {"\x1b$B\x5e\x7e\x1b(B", "\x9f\xfc", true},  // the last row of lead byte 0x9F
    {"\x1b$B\x5f\x7e\x1b(B", "\xe0\x9e", true},  // and the first of 0xE0
    {"\x1b$B\x21\x5f\x1b(B", "\x81\x7e", true},  // the second byte skips 0x7F
    {"\x1b$B\x21\x60\x1b(B", "\x81\x80", true},
    {"\x1b$B\x24\x22\x24\x24\x1b(B", "\x82\xa0\x82\xa2", true},
    {"\x1b$@\x24\x22\x1b(J"
     "abc",
     "\x82\xa0"
     "abc",
     true},
    {"a\x1b$B\x24\x22\x1b(B"
     "b",
     "a\x82\xa0"
     "b",
     true},
    {"\x1b$B\x24\x22\x1b(B"
     "a\x1b$B\x24\x24\x1b(B",
     "\x82\xa0"
     "a\x82\xa2",
     true},
};

const std::vector<Case> kDecodeCopied = {
    {"", "", true},
    {"abc", "abc", true},
    {"\x82\xa0"
     "abc",
     "\x82\xa0"
     "abc",
     true},                          // Shift_JIS passes through
    {"\x24\x22", "\x24\x22", true},  // no escape: single-byte data
    {"\t\r\n\x7f\x80\xa0\xff", "\t\r\n\x7f\x80\xa0\xff", true},
    {"\x1b(I"
     "1",
     "\x1b(I"
     "1",
     true},  // half-width katakana set: not recognised
    {"\x1b$A\x24\x22", "\x1b$A\x24\x22", true},
    {"\x1b$(D\x24\x22", "\x1b$(D\x24\x22", true},
    {"\x1b", "\x1b", true},
    {"a\x1b", "a\x1b", true},
    {"\x1b$", "\x1b$", true},
    {"\x1b(", "\x1b(", true},
    {"\x1b\x1b$B\x24\x22\x1b(B", "\x1b\x82\xa0", true},
};

// One pass of the decoder tries eight escape steps at its position, each
// taking its sequence when it is there: 1 ESC $ @, 2 ESC ( J, 3 ESC $ B,
// 4 ESC ( B, then the same four again as 5 to 8; step 8 also copies the byte
// after its sequence, unexamined.
const std::vector<Case> kDecodeEscapeOrder = {
    // A sequence alone leaves nothing.
    {"\x1b(B", "", true},
    {"\x1b$B", "", false},
    {"\x1b$@", "", false},
    {"\x1b(J", "", true},
    // Sequences in the order of the steps go in one pass.
    {"\x1b$B\x1b(B"
     "x",
     "x", true},                                       // steps 3, 4
    {"\x1b$B\x1b$@\x24\x22\x1b(B", "\x82\xa0", true},  // steps 3, 5
    {"\x1b$B\x1b(J\x24\x22", "\x24\x22", true},        // steps 3, 6
    {"\x1b(J\x1b$B\x24\x22\x1b(B", "\x82\xa0", true},  // steps 2, 3
    {"\x1b(B\x1b$@\x1b(J\x24\x22", "\x24\x22", true},  // steps 4, 5, 6
    {"\x1b$@\x1b(J\x1b$B\x1b(B\x1b$@\x1b(J\x1b$B\x24\x22\x1b(B", "\x82\xa0", true},
    // Out of the steps' order, a sequence is data.
    {"\x1b(B\x1b(J\x1b$@\x24\x22", "\x1b$@\x24\x22", true},  // $@ after step 6
    {"\x1b(J\x1b(J\x1b(J"
     "x",
     "\x1b(Jx", true},  // steps 2, 6, then data
    {"\x1b$@\x1b$@\x1b$@\x24\x22", "\x7e\x43\x90\xa2\x22", false},
    {"\x1b$B\x1b$B\x1b$B\x24\x22", "\x7e\x43\x91\xa2\x22", false},
    // Step 8 copies the byte after it unexamined.
    {"\x1b$@\x1b(J\x1b$B\x1b(B\x1b$@\x1b(J\x1b$B\x1b(B\x24\x22", "\x24\x22", true},
    {"\x1b$@\x1b(B\x1b$@\x1b(B"
     "x",
     "x", true},  // steps 1, 4, 5, 8
    {"\x1b(B\x1b(B\x1b$B\x24\x22", "\x1b$B\x24\x22", true},
    {"\x1b(B\x1b(B\x1b(B"
     "x",
     "\x1b(Bx", true},
    {"\x1b$B\x1b(B\x1b$B\x1b(B\x82\xa0", "\x82\xa0", true},  // steps 3, 4, 7, 8
    {"\x1b$B\x24\x22\x1b(B\x1b(B\x24\x22", "\x82\xa0\x24\x22", true},
    // ...and at the very end that byte is the NUL, which ends the result.
    {"\x1b(B\x1b(B", "", true},
    {"ab\x1b(B\x1b(B", "ab", true},
    {"\x1b$B\x24\x22\x1b(B\x1b(B", "\x82\xa0", true},
};

const std::vector<Case> kDecodeEveryByteInTwoByteMode = {
    {"\x1b$B\x24\x22\x24", "\x82\xa0\x24", false},  // the odd last byte is copied
    {"\x1b$B\x24", "\x24", false},
    {"\x1b$B\x24\x22\r\n", "\x82\xa0\x77\x29", false},  // the line end as a pair
    {"\x1b$B\x24\x1b(B", "\x82\x99\x84\xc0", false},    // ESC as a second byte is data
    {"\x1b$B\x1b\x24\x22", "\x7e\x43\x22", false},      // a stray ESC at a pair
    {"\x1b$B\x24\x22"
     "ab\x1b(B",
     "\x82\xa0\xe1\x82", true},
    {"\x1b$B  \x1b(B", "\x80\x9e", true},  // halving rounds down: 0x20
    {"\x1b$B\x01\x01\x1b(B", "\x71\x20", true},
    {"\x1b$B\x80\x80\x1b(B", "\xf0\xfe", true},
    {"\x1b$B\xa1\x61\x1b(B", "\x41\x81", true},  // 0xA1 - 0x21 is -128
    {"\x1b$B\xff\xff\x1b(B", "\x70\x1e", true},  // the second byte wraps
    {"\x1b$B\x82\xa0\x1b(B", "\xf1\x1d", true},
};

const std::vector<Case> kDecodeZeroEndsResult = {
    {"\x1b$B\x30\x82", "\x88", false},  // second byte 0xFF + 1
    {"ab\x1b$B\x30\x82\x24\x22\x1b(B"
     "cd",
     "ab\x88", false},
    {"\x1b$B\x21\xe0\x1b(B", "\x81", false},
    {"ab\x1b$B\x9f\x21\x1b(B"
     "cd",
     "ab", false},  // first byte 0xC0 + 0x40
    {"\x1b$B\xa0\x21", "", false},
};

TEST(Jis2shift, TwoByteCharacters) { check_cases(jis2shift, kDecodeTwoByte); }
TEST(Jis2shift, CopiesWhatIsNotAnEscapeSequence) { check_cases(jis2shift, kDecodeCopied); }
TEST(Jis2shift, EscapeStepsAndTheirOrder) { check_cases(jis2shift, kDecodeEscapeOrder); }
TEST(Jis2shift, TwoByteModeConvertsEveryByte) {
  check_cases(jis2shift, kDecodeEveryByteInTwoByteMode);
}
TEST(Jis2shift, ZeroByteEndsResult) { check_cases(jis2shift, kDecodeZeroEndsResult); }

TEST(Jis2shift, EveryByteButEscPassesThroughInSingleByteMode) {
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x1B) all += static_cast<char>(b);
  EXPECT_TRUE(converts_at_every_capacity(jis2shift, all, all));
}

std::string times(int count, const std::string& unit) {
  std::string out;
  for (int k = 0; k < count; ++k) out += unit;
  return out;
}

// Every rule again at the end of runs of every length up to past the
// converters' blocks, in two-byte and in single-byte text.
struct Tail {
  const char* text;
  const char* result;
};

TEST(Jis2shift, RulesHoldAfterRunsOfEveryLength) {
  const Tail tails[] = {
      {"\x30\x82", "\x88"},                // a zero second byte ends the result
      {"\x9f\x21\x24\x22", ""},            // a zero first byte ends it
      {"\x24", "\x24"},                    // the odd last byte
      {"\r\n", "\x77\x29"},                // the line end as a pair
      {"\x24\x1b(B", "\x82\x99\x84\xc0"},  // ESC as a second byte
      {"\x1b"
       "x",
       "\x7e\x98"},  // a stray ESC at a pair
      {"\x1b(B"
       "ab",
       "ab"},
      {"\x1b(B\x1b(B"
       "ab",
       "ab"},                          // step 8 takes the a
      {"\x1b$B\x24\x22", "\x82\xa0"},  // ESC $ B in two-byte mode
  };
  for (int run = 0; run <= 40; ++run) {
    const std::string pairs = times(run, "\x24\x22"), shift = times(run, "\x82\xa0");
    for (const Tail& t : tails) {
      ASSERT_TRUE(
          converts_at_every_capacity(jis2shift, "\x1b$B" + pairs + t.text, shift + t.result))
          << run << " pairs";
    }
    const std::string ascii = times(run, "ab");
    ASSERT_TRUE(converts_at_every_capacity(jis2shift, ascii + "\x1b$B\x24\x22\x1b(B" + ascii,
                                           ascii + "\x82\xa0" + ascii));
    ASSERT_TRUE(converts_at_every_capacity(jis2shift, ascii + "\x1b(B\x1b(B\x1b" + ascii,
                                           ascii + "\x1b" + ascii));
    ASSERT_TRUE(converts_at_every_capacity(jis2shift, ascii + "\x1b(B\x1b(B", ascii));
  }
}

// ISO-2022-JP bytes between the escapes, or nothing for no characters.
std::string two_byte(const std::string& jis) {
  return jis.empty() ? std::string() : "\x1b$B" + jis + "\x1b(B";
}

TEST(Shift2jis, RulesHoldAfterRunsOfEveryLength) {
  for (int run = 0; run <= 40; ++run) {
    const std::string shift = times(run, "\x82\xa0"), jis = times(run, "\x24\x22");
    const Tail tails[] = {
        {"\x82\x1f", "\x23"},        // a zero second byte ends the result
        {"\x82", "\x23\xe1\x1b(B"},  // a lone lead byte takes the NUL
        {"\x82\xde", "\x24\x60\x1b(B"},
        {"\xb6\xde", "\x25\x2c\x1b(B"},
        {"\xde\xb7", "\x21\x2b\x25\x2d\x1b(B"},
    };
    for (const Tail& t : tails) {
      ASSERT_TRUE(converts_at_every_capacity(shift2jis, shift + t.text, "\x1b$B" + jis + t.result))
          << run << " characters";
    }
    ASSERT_TRUE(converts_at_every_capacity(shift2jis, shift + "a" + shift,
                                           two_byte(jis) + "a" + two_byte(jis)));
    ASSERT_TRUE(converts_at_every_capacity(shift2jis, shift + "\xf0" + shift,
                                           two_byte(jis) + "\xf0" + two_byte(jis)));
    ASSERT_TRUE(converts_at_every_capacity(shift2jis, shift + "\r\n\x1b" + shift,
                                           two_byte(jis) + "\r\n\x1b" + two_byte(jis)));
    const std::string ascii = times(run, "ab");
    for (const char* middle : {"\x80", "\xa0", "\xff", "\x7f", "\xfa\x55"}) {
      ASSERT_TRUE(
          converts_at_every_capacity(shift2jis, ascii + middle + ascii, ascii + middle + ascii));
    }
    ASSERT_TRUE(converts_at_every_capacity(shift2jis, ascii + "\xb1" + ascii,
                                           ascii + two_byte("\x25\x22") + ascii));
    ASSERT_TRUE(
        converts_at_every_capacity(shift2jis, ascii + "\x82", ascii + two_byte("\x23\xe1")));
  }
}

// The same buffer as text and output: the result is never longer than the
// text, and the text's bytes behind the result's NUL stay as they were.
TEST(Jis2shift, SameBufferAsTextAndOutput) {
  for (const auto* table : {&kDecodeTwoByte, &kDecodeCopied, &kDecodeEscapeOrder,
                            &kDecodeEveryByteInTwoByteMode, &kDecodeZeroEndsResult}) {
    for (const Case& c : *table) {
      for (std::size_t p = 0; p < kPrefix.size(); ++p) {
        const std::string text = kPrefix.substr(0, p) + c.input;
        const std::string expected = kPrefix.substr(0, p) + c.expected;
        InputText buffer(text);
        ASSERT_EQ(jis2shift(buffer.get(), buffer.get()), buffer.get());
        ASSERT_EQ(buffer.str(), expected) << hex(text);
        ASSERT_EQ(std::memcmp(buffer.get() + expected.size() + 1,
                              text.c_str() + expected.size() + 1, text.size() - expected.size()),
                  0)
            << "bytes behind the result changed: " << hex(text);
      }
    }
  }
}

// ---- shift2jis ------------------------------------------------------------

const std::vector<Case> kEncodeCopied = {
    {"", "", true},
    {"abc", "abc", true},
    {"\t\r\n\x7f\x01\x1f", "\t\r\n\x7f\x01\x1f", true},
    {"\x80\xa0\xfd\xfe\xff", "\x80\xa0\xfd\xfe\xff", true},
    {"\x1b$B\x24\x22\x1b(B", "\x1b$B\x24\x22\x1b(B", true},  // escapes are just bytes here
    // 0xF0 to 0xFC are no lead bytes: the byte after takes its own class.
    {"\xf0\x40", "\xf0\x40", true},
    {"\xfa\x55", "\xfa\x55", true},
    {"\xfc\xfc", "\xfc\xfc", true},
    {"\xfc\x81\x40", "\xfc\x1b$B\x21\x21\x1b(B", true},
    {"\xf0\x82\xa0", "\xf0\x1b$B\x24\x22\x1b(B", true},
    {"\xfa\xb1", "\xfa\x1b$B\x25\x22\x1b(B", true},
    {"\xf0\xde", "\xf0\x1b$B\x21\x2b\x1b(B", true},
};

const std::vector<Case> kEncodeTwoByte = {
    {"\x82\xa0", "\x1b$B\x24\x22\x1b(B", true},
    {"\x88\x9f", "\x1b$B\x30\x21\x1b(B", true},
    {"\xe0\x40", "\x1b$B\x5f\x21\x1b(B", true},
    {"\x81\x40", "\x1b$B\x21\x21\x1b(B", true},
    {"\x9f\xfc", "\x1b$B\x5e\x7e\x1b(B", true},
    {"\xef\xfc", "\x1b$B\x7e\x7e\x1b(B", true},
    {"\x81\x7e", "\x1b$B\x21\x5f\x1b(B", true},
    {"\x81\x80", "\x1b$B\x21\x60\x1b(B", true},
    {"\x81\x9e", "\x1b$B\x21\x7e\x1b(B", true},
    {"\x81\x9f", "\x1b$B\x22\x21\x1b(B", true},
    {"\x82\xa0\x82\xa2", "\x1b$B\x24\x22\x24\x24\x1b(B", true},  // one ESC $ B for a run
    {"a\x82\xa0"
     "b",
     "a\x1b$B\x24\x22\x1b(B"
     "b",
     true},
    {"\x82\xa0\r\n", "\x1b$B\x24\x22\x1b(B\r\n", true},  // ESC ( B before the line end
    {"\x82\xa0\t\x82\xa0", "\x1b$B\x24\x22\x1b(B\t\x1b$B\x24\x22\x1b(B", true},
    {"\x82\xa0\x80", "\x1b$B\x24\x22\x1b(B\x80", true},
    {"\x82\xa0\x1b", "\x1b$B\x24\x22\x1b(B\x1b", true},
};

const std::vector<Case> kEncodeAnySecondByte = {
    {"\x82\x20", "\x1b$B\x23\x01\x1b(B", true},
    {"\x82"
     "a",
     "\x1b$B\x23\x42\x1b(B", true},
    {"\x82\x7f", "\x1b$B\x23\x5f\x1b(B", true},
    {"\x82\xfd", "\x1b$B\x24\x7f\x1b(B", true},
    {"\x82\xff", "\x1b$B\x24\x81\x1b(B", true},
    {"\x82\x1b", "\x1b$B\x23\xfc\x1b(B", true},
    {"\x82\x82\xa0", "\x1b$B\x23\x62\x1b(B\xa0", true},      // a lead byte as second byte
    {"\x82\xb1", "\x1b$B\x24\x33\x1b(B", true},              // a katakana as second byte
    {"\x82\xb6\xde", "\x1b$B\x24\x38\x21\x2b\x1b(B", true},  // no pair across a character
    // A lone lead byte takes the terminating NUL.
    {"\x82", "\x1b$B\x23\xe1\x1b(B", false},
    {"ab\x82", "ab\x1b$B\x23\xe1\x1b(B", false},
    {"\x82\xa0\x82", "\x1b$B\x24\x22\x23\xe1\x1b(B", false},
    {"\x9f", "\x1b$B\x5d\xe1\x1b(B", false},
    {"\xef", "\x1b$B\x7d\xe1\x1b(B", false},
    // A second JIS byte of zero ends the result.
    {"\x82\x1f", "\x1b$B\x23", false},
    {"ab\x82\x1f"
     "cd",
     "ab\x1b$B\x23", false},
};

const std::vector<Case> kEncodeHalfWidthKatakana = {
    {"\xb1", "\x1b$B\x25\x22\x1b(B", true},
    {"\xa1", "\x1b$B\x21\x23\x1b(B", true},
    {"\xb0", "\x1b$B\x21\x3c\x1b(B", true},
    {"\xdd", "\x1b$B\x25\x73\x1b(B", true},
    {"\xde", "\x1b$B\x21\x2b\x1b(B", true},
    {"\xdf", "\x1b$B\x21\x2c\x1b(B", true},
    {"\xb1\xb1", "\x1b$B\x25\x22\x25\x22\x1b(B", true},
    {"\xb1"
     "a\xb1"
     "a",
     "\x1b$B\x25\x22\x1b(B"
     "a\x1b$B\x25\x22\x1b(B"
     "a",
     true},
    {"\xb1 \xb1", "\x1b$B\x25\x22\x1b(B \x1b$B\x25\x22\x1b(B", true},
    {"\xb1\x82\xa0", "\x1b$B\x25\x22\x24\x22\x1b(B", true},
    {"\x82\xa0\xb1", "\x1b$B\x24\x22\x25\x22\x1b(B", true},
};

const std::vector<Case> kEncodeVoicedPairs = {
    {"\xb6\xde", "\x1b$B\x25\x2c\x1b(B", true},
    {"\xca\xdf", "\x1b$B\x25\x51\x1b(B", true},
    {"\xb3\xde", "\x1b$B\x25\x74\x1b(B", true},
    {"\xc4\xde", "\x1b$B\x25\x49\x1b(B", true},
    {"\xce\xdf", "\x1b$B\x25\x5d\x1b(B", true},
    // Not an entry: two characters.
    {"\xb1\xde", "\x1b$B\x25\x22\x21\x2b\x1b(B", true},
    {"\xb6\xdf", "\x1b$B\x25\x2b\x21\x2c\x1b(B", true},
    {"\xb3\xdf", "\x1b$B\x25\x26\x21\x2c\x1b(B", true},
    {"\xdc\xde", "\x1b$B\x25\x6f\x21\x2b\x1b(B", true},
    {"\xa6\xde", "\x1b$B\x25\x72\x21\x2b\x1b(B", true},
    {"a\xde", "a\x1b$B\x21\x2b\x1b(B", true},
    // The pair is the katakana and the mark right after it.
    {"\xb6\xb6\xde", "\x1b$B\x25\x2b\x25\x2c\x1b(B", true},
    {"\xb6\xde\xde", "\x1b$B\x25\x2c\x21\x2b\x1b(B", true},
    {"\xb6\xde"
     "a",
     "\x1b$B\x25\x2c\x1b(B"
     "a",
     true},
    // A sound mark before a katakana stays a character of its own.
    {"\xde\xb7", "\x1b$B\x21\x2b\x25\x2d\x1b(B", true},
    {"\xdf\xcb", "\x1b$B\x21\x2c\x25\x52\x1b(B", true},
    {"\xde\xde", "\x1b$B\x21\x2b\x21\x2b\x1b(B", true},
    {"\xdf\xde", "\x1b$B\x21\x2c\x21\x2b\x1b(B", true},
};

TEST(Shift2jis, CopiesSingleBytes) { check_cases(shift2jis, kEncodeCopied); }
TEST(Shift2jis, TwoByteCharacters) { check_cases(shift2jis, kEncodeTwoByte); }
TEST(Shift2jis, LeadByteTakesAnySecondByte) { check_cases(shift2jis, kEncodeAnySecondByte); }
TEST(Shift2jis, HalfWidthKatakana) { check_cases(shift2jis, kEncodeHalfWidthKatakana); }
TEST(Shift2jis, VoicedPairsAndSoundMarks) { check_cases(shift2jis, kEncodeVoicedPairs); }

// The worst case grows by more than four bytes per input byte.
TEST(Shift2jis, KatakanaBetweenAsciiIsTheLongestResult) {
  for (int copies : {1, 2, 50, 1000}) {
    std::string text, result;
    for (int k = 0; k < copies; ++k) {
      text +=
          "\xb1"
          "a";
      result +=
          "\x1b$B\x25\x22\x1b(B"
          "a";
    }
    EXPECT_EQ(result.size(), 9 * text.size() / 2);
    EXPECT_TRUE(converts_at_every_capacity(shift2jis, text, result));
  }
}

// Every mode change at every place of the fast paths' window (64 bytes, 32
// on 32-bit hosts) and across its edge: each piece behind ASCII or two-byte
// text of every length up to past two windows, with enough text after it for
// the fast paths to go on, ending in ASCII or in a lone lead byte; at the
// capacities around the result's length, where the bound that the export
// scans for lies (the length or one more, more after sound marks).
TEST(Shift2jis, ModeChangesAtEveryPlaceOfTheWindow) {
  const char* const pieces[] = {
      "\x82\xa0", "\xb1",     "\xb6\xde",     "\xca\xdf", "\xde\xb7", "\x80",
      "\x82\x41", "\x82\x82", "\x9f\xe0\x40", "\x82\x1f", "\r\n",     "\xf0\xa0",
  };
  const std::string after = times(20, "\x88\x9f") + "abc def " + times(20, "\x82\xa0") +
                            std::string(70, 'q') + times(30, "\x8a\xbf");
  for (std::size_t lead_in = 0; lead_in <= 140; ++lead_in) {
    const std::string ascii(lead_in, 'a');
    const std::string pairs =
        times(static_cast<int>(lead_in / 2), "\xe0\x40") + (lead_in % 2 ? "a" : "");
    for (const std::string& before : {ascii, pairs}) {
      for (const char* piece : pieces) {
        for (const char* end : {"z", "\x82"}) {
          const std::string text = before + piece + after + end;
          const std::string result = tegamix_test::reference_jis_encode(text);
          for (std::size_t extra : {0, 1, 2, 3}) {
            ASSERT_TRUE(converts(shift2jis, text, result.size() + extra, result)) << lead_in;
          }
          ASSERT_TRUE(converts(shift2jis, text, result.size() - 1, result)) << lead_in;
          ASSERT_TRUE(converts(shift2jis, text, 5 * text.size() + 3, result)) << lead_in;
        }
      }
    }
  }
}

// Every lead byte with every second byte but 0x1F, as a run long enough for
// the fast paths' window, between ASCII and between other characters.
TEST(Shift2jis, EveryPairInTheWindowArithmetic) {
  for (unsigned s1 = 0x81; s1 <= 0xEF; ++s1) {
    if (s1 >= 0xA0 && s1 < 0xE0) continue;
    for (unsigned s2 = 1; s2 < 256; ++s2) {
      if (s2 == 0x1F) continue;
      const std::string pair{static_cast<char>(s1), static_cast<char>(s2)};
      const std::string text =
          times(20, "ab") + times(40, pair) + "cd" + times(30, "\x82\xa0" + pair) + times(40, "e");
      const std::string result = tegamix_test::reference_jis_encode(text);
      ASSERT_TRUE(converts(shift2jis, text, 5 * text.size() + 3, result)) << s1 << ' ' << s2;
      ASSERT_TRUE(converts(shift2jis, text, result.size(), result)) << s1 << ' ' << s2;
    }
  }
}

// ---- against Python's codecs ------------------------------------------------

struct Vector {
  std::string kind;
  std::vector<std::string> fields;  // the hex fields, as bytes
};

std::string unhex(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

std::vector<Vector> read_vectors(const char* name, std::size_t hex_fields) {
  std::ifstream file(std::string(TEGAMIX_FIXTURES) + "/jis/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  std::vector<Vector> vectors;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Vector v;
    words >> v.kind;
    std::string field;
    for (std::size_t k = 0; k < hex_fields && words >> field; ++k) v.fields.push_back(unhex(field));
    EXPECT_EQ(v.fields.size(), hex_fields) << line;
    vectors.push_back(v);
  }
  return vectors;
}

// Each character of JIS X 0208 alone, each row as one text, and all rows as
// one text, in both directions.
TEST(JisOracle, EveryJisX0208Character) {
  const auto vectors = read_vectors("jisx0208.txt", 2);
  std::size_t chars = 0, rows = 0;
  std::string all_iso, all_sjis, lines_sjis, lines_iso;
  for (const Vector& v : vectors) {
    const std::string& shift = v.fields[0];
    const std::string& iso = v.fields[1];
    if (v.kind == "char") {
      ++chars;
      ASSERT_TRUE(converts(shift2jis, shift, iso.size(), iso));
      ASSERT_TRUE(converts(jis2shift, iso, shift.size(), shift));
    } else if (v.kind == "row") {
      ++rows;
      ASSERT_TRUE(converts_at_every_capacity(shift2jis, shift, iso));
      ASSERT_TRUE(converts_at_every_capacity(jis2shift, iso, shift));
      all_iso += iso;
      all_sjis += shift;
      lines_sjis += shift + "\r\n";
      lines_iso += iso + "\r\n";
    }
  }
  EXPECT_EQ(chars, 6879u);
  EXPECT_EQ(rows, 77u);  // rows 0x21..0x28 and 0x30..0x74 hold characters
  EXPECT_TRUE(converts_at_every_capacity(jis2shift, all_iso, all_sjis));
  EXPECT_TRUE(converts_at_every_capacity(shift2jis, lines_sjis, lines_iso));
  EXPECT_TRUE(converts_at_every_capacity(jis2shift, lines_iso, lines_sjis));
}

// The ISO-2022-JP bytes of one character inside ESC $ B ... ESC ( B.
std::string inner(const std::string& iso) { return iso.substr(3, iso.size() - 6); }

// Half-width katakana go out as their full-width characters and come back so.
TEST(JisOracle, HalfWidthKatakanaFold) {
  const auto vectors = read_vectors("halfwidth_katakana.txt", 3);
  std::string singles[256];
  std::set<std::string> pairs;
  std::size_t runs = 0;
  for (const Vector& v : vectors) {
    const std::string& half = v.fields[0];
    const std::string& iso = v.fields[1];
    const std::string& full = v.fields[2];
    ASSERT_TRUE(converts_at_every_capacity(shift2jis, half, iso)) << v.kind;
    ASSERT_TRUE(converts_at_every_capacity(jis2shift, iso, full)) << v.kind;
    if (v.kind == "single") singles[static_cast<unsigned char>(half[0])] = iso;
    if (v.kind == "voiced") pairs.insert(half);
    if (v.kind == "run") ++runs;
  }
  std::size_t single_count = 0;
  for (int b = 0xA1; b <= 0xDF; ++b) single_count += !singles[b].empty();
  EXPECT_EQ(single_count, 63u);
  EXPECT_EQ(pairs.size(), 26u);
  EXPECT_EQ(runs, 2u);

  // Every katakana or mark followed by a mark that makes no entry stays two
  // characters.
  for (int kana = 0xA1; kana <= 0xDF; ++kana) {
    for (int mark : {0xDE, 0xDF}) {
      const std::string half{static_cast<char>(kana), static_cast<char>(mark)};
      if (pairs.count(half)) continue;
      const std::string iso = "\x1b$B" + inner(singles[kana]) + inner(singles[mark]) + "\x1b(B";
      ASSERT_TRUE(converts(shift2jis, half, iso.size(), iso));
    }
  }
}

}  // namespace
