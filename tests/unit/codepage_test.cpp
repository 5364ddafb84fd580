// codepage_test.cpp -- UTF-8 and code page 932, through the backend of the
// build (the direct converter on Linux, the system services under Wine).
//
// Expected bytes: what Wine 8 gives with ANSI code page 932 and no flags, as
// its MultiByteToWideChar / WideCharToMultiByte answered them; both backends
// must give exactly these. Each case runs behind ASCII prefixes of 0 to 33
// bytes, so that it lands on every position of the word-at-a-time paths, in
// an exact-size heap buffer, and, where it does not depend on being last,
// three times over with text between the copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "charset/codepage.h"
#include "support/hex.h"

namespace tegamix {
namespace {

using tegamix_test::hex;

enum class Direction { to_utf8, to_shift };

// Converts `text` with an output of exactly the room the interface promises,
// and fails the test if the call broke its contract.
std::string convert(Direction direction, const std::string& text) {
  std::unique_ptr<byte[]> in(new byte[text.size() + 1]);
  std::memcpy(in.get(), text.data(), text.size());
  in[text.size()] = 0;
  const std::size_t room =
      direction == Direction::to_utf8 ? codepage::utf8_bound(text.size()) : text.size();
  std::unique_ptr<byte[]> out(new byte[room + 1]);
  std::memset(out.get(), 'x', room + 1);
  const std::size_t length = direction == Direction::to_utf8
                                 ? codepage::shift_to_utf8(in.get(), text.size(), out.get())
                                 : codepage::utf8_to_shift(in.get(), text.size(), out.get());
  std::string problem;
  if (length == failed)
    problem = "failed";
  else if (length > room)
    problem = "gave more than the promised room";
  else if (out[length] != 0)
    problem = "wrote no NUL after the result";
  for (std::size_t k = length + 1; problem.empty() && k <= room; ++k)
    if (out[k] != 'x') problem = "wrote past the result's NUL";
  if (problem.empty() && direction == Direction::to_utf8) {
    // The length it tells beforehand, and the same result into exactly
    // that much room (an exact-size block, for AddressSanitizer).
    if (codepage::shift_to_utf8_length(in.get(), text.size()) != length) {
      problem = "told another length beforehand";
    } else {
      std::unique_ptr<byte[]> exact(new byte[length + 1]);
      if (codepage::shift_to_utf8(in.get(), text.size(), exact.get()) != length ||
          std::memcmp(exact.get(), out.get(), length + 1) != 0)
        problem = "gave another result in exactly its room";
    }
  }
  if (!problem.empty()) {
    ADD_FAILURE() << "input " << hex(text) << problem;
    return "(" + problem + ")";
  }
  return std::string(reinterpret_cast<const char*>(out.get()), length);
}

struct Case {
  const char* input;
  const char* expected;
  bool joins;  // whether text after the case leaves its result alone
};

const std::string kPrefix = "Subject: (x) a.b@example.jp 0~9 [Q]";
const std::string kBetween = "|";

void check(Direction direction, const Case& c) {
  const std::string input = c.input, expected = c.expected;
  for (std::size_t k = 0; k <= 33; ++k) {
    const std::string prefix = kPrefix.substr(0, k);
    EXPECT_EQ(hex(convert(direction, prefix + input)), hex(prefix + expected))
        << "input " << hex(input) << "behind " << k << " ASCII bytes";
  }
  if (c.joins) {
    std::string text, result;
    for (int copy = 0; copy < 3; ++copy) {
      text += input + kBetween;
      result += expected + kBetween;
    }
    EXPECT_EQ(hex(convert(direction, text)), hex(result)) << "input " << hex(input) << "repeated";
  }
}

// Code page 932 to UTF-8.
const Case kToUtf8[] = {
    // ASCII, 0x5C and 0x7E included, is itself.
    {"", "", true},
    {"abc", "abc", true},
    {"\x5C\x7E", "\x5C\x7E", true},
    // Bytes that stand alone.
    {"\x80", "\xC2\x80", true},
    {"\xA0", "\xEF\xA3\xB0", true},  // U+F8F0
    {"\xFD\xFE\xFF", "\xEF\xA3\xB1\xEF\xA3\xB2\xEF\xA3\xB3", true},
    {"\xA1\xB1\xDF", "\xEF\xBD\xA1\xEF\xBD\xB1\xEF\xBE\x9F", true},  // half-width katakana
    // Pairs of each region.
    {"\x81\x40", "\xE3\x80\x80", true},  // U+3000
    {"\x81\x80", "\xC3\xB7", true},      // division sign, two bytes
    {"\x82\xA0\x8A\xBF\x8E\x9A", "\xE3\x81\x82\xE6\xBC\xA2\xE5\xAD\x97", true},
    {"\x83\x9F", "\xCE\x91", true},                          // Greek
    {"\x87\x40", "\xE2\x91\xA0", true},                      // NEC row 13
    {"\xED\x40", "\xE7\xBA\x8A", true},                      // NEC-selected IBM
    {"\xFA\x40\xFC\x4B", "\xE2\x85\xB0\xE9\xBB\x91", true},  // IBM extensions
    {"\xF0\x40\xF9\xFC", "\xEE\x80\x80\xEE\x9D\x97", true},  // user-defined area
    // A lead byte takes the next byte whatever it is; no pair gives U+30FB.
    {"\x81\x7F", "\xE3\x83\xBB", true},
    {"\x81\x20", "\xE3\x83\xBB", true},
    {"\x81\x0A", "\xE3\x83\xBB", true},
    {"\x81\xFD", "\xE3\x83\xBB", true},
    {"\x85\x40", "\xE3\x83\xBB", true},  // a lead byte whose row is empty
    {"\xEB\x9F", "\xE3\x83\xBB", true},
    {"\xFC\xFC", "\xE3\x83\xBB", true},
    {"\xF0\xFD", "\xE3\x83\xBB", true},
    {"\x81\x81\x40", "\xEF\xBC\x9D@", true},  // the second 0x81 is the trail
    {"\xA0\x40", "\xEF\xA3\xB0@", true},
    // A lead byte as the last byte of the text.
    {"\x81", "\xE3\x83\xBB", false},
    {"\xF0", "\xE3\x83\xBB", false},
    {"\x82\xA0\x82", "\xE3\x81\x82\xE3\x83\xBB", false},
};

// UTF-8 to code page 932.
const Case kToShift[] = {
    {"", "", true},
    {"abc", "abc", true},
    {"\xE3\x81\x82\xE6\xBC\xA2\xE5\xAD\x97", "\x82\xA0\x8A\xBF\x8E\x9A", true},
    {"\xEF\xBD\xB1", "\xB1", true},
    {"\xC2\x80", "\x80", true},
    {"\xEF\xA3\xB0\xEF\xA3\xB3", "\xA0\xFF", true},
    {"\xEE\x80\x80\xEE\x9D\x97", "\xF0\x40\xF9\xFC", true},
    {"\xEE\x9D\x98", "?", true},  // past the user-defined area
    // Best fits, and the default byte for the rest.
    {"\xC3\xA9", "e", true},
    {"\xC2\xA5\xC2\xA6", "\x5C|", true},
    {"\xC2\xA0", "?", true},
    {"\xE2\x80\x94", "?", true},
    {"\xE2\x80\x95", "\x81\x5C", true},
    {"\xEF\xBD\x9E", "\x81\x60", true},
    {"\xEF\xBB\xBF\xEF\xBF\xBD", "??", true},
    // Characters with more than one code: the one the platform picks.
    {"\xE2\x89\x92", "\x81\xE0", true},
    {"\xE2\x85\xB0", "\xFA\x40", true},
    {"\xE7\xBA\x8A", "\xFA\x5C", true},
    {"\xEF\xBF\xA2", "\x81\xCA", true},
    // Above U+FFFF: a surrogate pair, each half the default byte.
    {"\xF0\x9F\x98\x80", "??", true},
    {"\xF4\x8F\xBF\xBF", "??", true},
    // Malformed: one "?" per byte that starts nothing...
    {"\x80", "?", true},
    {"\xBF\x80", "??", true},
    {"\xC0\x80", "??", true},
    {"\xC1\xBF", "??", true},
    {"\xF5\x80\x80\x80", "????", true},
    {"\xF8\x88\x80\x80\x80", "?????", true},
    {"\xFC\x84\x80\x80\x80\x80", "??????", true},
    {"\xFE\xFF", "??", true},
    // ...a first continuation out of range goes with its lead...
    {"\xE0\x80\x80", "??", true},
    {"\xE0\x9F\xBF", "??", true},
    {"\xED\xA0\x80", "??", true},  // an encoded surrogate
    {"\xED\xA0\xBD\xED\xB8\x80", "????", true},
    {"\xF0\x80\x80\x80", "???", true},
    {"\xF4\x90\x80\x80", "???", true},
    // ...and a missing continuation ends the sequence before the byte.
    {"\xE3\x41", "?A", true},
    {"\xE3\x81\x41", "?A", true},
    {"\xF0\x9F\x98\x41", "?A", true},
    {"\xC3\xE3\x81\x82", "?\x82\xA0", true},
    {"\xE3\x81", "?", true},
    {"\xC3", "?", true},
    {"\xF0\x9F\x98", "?", true},
    // A sequence that would run past the end takes the rest with it.
    {"\xE3", "?", true},
    {"\xF0\x41", "?", false},
    {"\xF0\x9F", "?", true},
    {"\xF4\xE3", "?", false},
    {"\xF0\x41\x42", "?AB", false},
    {"\xE0\xE3", "??", false},
};

TEST(Codepage, ToUtf8) {
  for (const Case& c : kToUtf8) check(Direction::to_utf8, c);
}

TEST(Codepage, ToShift) {
  for (const Case& c : kToShift) check(Direction::to_shift, c);
}

// Every single byte and every pair gives one character that fits the room
// promised, and that character's code page form gives it back.
TEST(Codepage, EveryCodeComesBackToItsCharacter) {
  std::vector<std::string> codes;
  for (int b = 1; b <= 0xFF; ++b) codes.push_back(std::string(1, static_cast<char>(b)));
  for (int lead = 0x81; lead <= 0xFC; ++lead)
    for (int trail = 1; trail <= 0xFF; ++trail)
      codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
  int failures = 0;
  for (const std::string& code : codes) {
    const std::string utf8 = convert(Direction::to_utf8, code);
    const std::string back = convert(Direction::to_shift, utf8);
    const std::string again = convert(Direction::to_utf8, back);
    if (again != utf8 && ++failures <= 10)
      ADD_FAILURE() << hex(code) << "gives " << hex(utf8) << "then " << hex(back) << "then "
                    << hex(again);
  }
  EXPECT_EQ(failures, 0);
}

// Every ASCII run length before the characters whose forms are shortest for
// their length (the converters may store ahead of a run only where what
// follows is sure to cover it), far from the end and near it.
TEST(Codepage, NothingWrittenPastTheResult) {
  const char* const shortest[] = {"\xEF\xBD\xB1", "\xF0\x9F\x98\x80", "\xE2\x80\x94", "\xC3\xA9",
                                  "\xF0\x41",     "\xE3\x81",         "\x80"};
  const char* const widest[] = {"\xA1", "\x81", "\x82\xA0", "\x81\x80", "\xA0"};
  for (std::size_t run = 0; run <= 17; ++run) {
    for (std::size_t before = 0; before <= 40; before += 8) {
      const std::string ascii = std::string(before, '.') + std::string(run, 'a');
      for (const char* tail : shortest) {
        convert(Direction::to_shift, ascii + tail);
        convert(Direction::to_shift, ascii + tail + ascii + tail + tail);
      }
      for (const char* tail : widest) {
        convert(Direction::to_utf8, ascii + tail);
        convert(Direction::to_utf8, ascii + tail + ascii + tail + tail);
      }
    }
  }
}

// Long texts: runs of every length on both sides of the fast paths' blocks.
TEST(Codepage, LongMixedText) {
  std::string shift, utf8;
  for (int run = 0; run < 40; ++run) {
    for (int k = 0; k < run; ++k) {
      shift += static_cast<char>('a' + k % 26);
      utf8 += static_cast<char>('a' + k % 26);
    }
    for (int k = 0; k < run % 7 + 1; ++k) {
      shift += "\x8A\xBF\xB1";  // a kanji and a half-width katakana
      utf8 += "\xE6\xBC\xA2\xEF\xBD\xB1";
    }
  }
  EXPECT_EQ(convert(Direction::to_utf8, shift), utf8);
  EXPECT_EQ(convert(Direction::to_shift, utf8), shift);
}

}  // namespace
}  // namespace tegamix
