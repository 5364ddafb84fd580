// utf8_exports_test.cpp -- shift2utf and utf2shift through the exports.
//
// The capacity test (the result and its NUL within the capacity), the
// cleaning of utf2shift's input, which happens whether or not the result
// fits, and the bytes behind the result, which no call may touch. Expected
// bytes: the conversions as Wine 8 does them with code page 932 (see
// tests/unit/codepage_test.cpp), and the cleaning worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/buffers.h"
#include "support/hex.h"
#include "tegamix.h"

namespace {

using tegamix_test::hex;

using tegamix_test::InputText;
using tegamix_test::OutputBuffer;

std::vector<std::size_t> capacities(std::size_t n, std::size_t l) {
  std::set<std::size_t> caps = {0, 1, 2, l, l + 1, l + 2, n, n + 1, 3 * n, 3 * n + 1, 3 * n + 8};
  if (l > 0) caps.insert(l - 1);
  return {caps.begin(), caps.end()};
}

struct Case {
  const char* input;
  const char* cleaned;  // utf2shift's input after the call
  const char* result;
};

// shift2utf: code page 932 in, UTF-8 out.
const Case kShift2utf[] = {
    {"", "", ""},
    {"abc", "abc", "abc"},
    {"\x82\xA0", "\x82\xA0", "\xE3\x81\x82"},
    {"\x93\xFA\x96\x7B\x8C\xEA \xB1\xB2", "\x93\xFA\x96\x7B\x8C\xEA \xB1\xB2",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xEF\xBD\xB1\xEF\xBD\xB2"},
    {"\xA0\x81", "\xA0\x81", "\xEF\xA3\xB0\xE3\x83\xBB"},
};

// utf2shift: UTF-8 in, cleaned in place, code page 932 out.
const Case kUtf2shift[] = {
    {"", "", ""},
    {"abc", "abc", "abc"},
    {"a\xC2\xA0"
     "b",
     "a b", "a b"},
    {"x\xE2\x80\x8By", "xy", "xy"},
    {"\xC2\xC2\xA0", "\xC2 ", "? "},
    {"a\xC2", "a\xC2", "a?"},
    {"a\xE2\x80", "a\xE2\x80", "a?"},
    {"\xC2\xA0", " ", " "},
    {"\xE2\x80\x8B", "", ""},
    {"\xC2\xE2\x80\x8B\xA0", "\xC2\xA0", "?"},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xC2\xA0\xE8\xAA\x9E\xE2\x80\x8B",
     "\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E", "\x93\xFA\x96\x7B \x8C\xEA"},
    {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!",
     "??"
     "!"},
};

template <class Export>
void check(Export f, const Case& c, bool cleans) {
  const std::string input = c.input, cleaned = c.cleaned, result = c.result;
  for (std::size_t cap : capacities(input.size(), result.size())) {
    InputText in(input);
    OutputBuffer out(cap);
    char* returned = f(in.get(), out.get());
    const std::string context = "input " + hex(input) + "capacity " + std::to_string(cap);
    EXPECT_EQ(returned, out.get()) << context;
    EXPECT_TRUE(out.untouched_after_result()) << context;
    // The result and its NUL must fit.
    const std::string expected = result.size() + 1 <= cap ? result : std::string();
    EXPECT_EQ(hex(out.str()), hex(expected)) << context;
    EXPECT_EQ(hex(in.str()), hex(cleans ? cleaned : input)) << context;
  }
}

TEST(Shift2utf, CapacityAndResult) {
  for (const Case& c : kShift2utf)
    check([](char* in, char* out) { return shift2utf(in, out); }, c, false);
}

TEST(Utf2shift, CleansThenConverts) {
  for (const Case& c : kUtf2shift) check(utf2shift, c, true);
}

// The examples the capacity rule is known by.
TEST(Shift2utf, NeedsRoomForTheNul) {
  OutputBuffer three(3), four(4);
  EXPECT_STREQ(shift2utf("abc", three.get()), "");
  EXPECT_STREQ(shift2utf("abc", four.get()), "abc");
  OutputBuffer hiragana3(3), hiragana4(4);
  EXPECT_STREQ(shift2utf("\x82\xA0", hiragana3.get()), "");
  EXPECT_STREQ(shift2utf("\x82\xA0", hiragana4.get()), "\xE3\x81\x82");
}

// Every capacity from none to past the longest result (3n + 1): below the
// result and its NUL nothing, from there the result, and never a byte
// touched past it; both ways of reaching the caller's buffer are crossed.
TEST(Shift2utf, EveryCapacity) {
  const std::string text =
      "a\x82\xA0\xB1\x83\x9F\x80z\x81";  // ASCII, kana, Greek, 0x80, a lone lead
  const std::string utf8 = "a\xE3\x81\x82\xEF\xBD\xB1\xCE\x91\xC2\x80z\xE3\x83\xBB";
  for (std::size_t cap = 0; cap <= 3 * text.size() + 2; ++cap) {
    InputText in(text);
    OutputBuffer out(cap);
    EXPECT_EQ(shift2utf(in.get(), out.get()), out.get());
    EXPECT_EQ(out.str(), cap >= utf8.size() + 1 ? utf8 : "") << cap;
    EXPECT_TRUE(out.untouched_after_result()) << cap;
  }
}

TEST(Utf2shift, CleansEvenWhenTheResultDoesNotFit) {
  InputText in(
      "a\xC2\xA0"
      "b\xE2\x80\x8B");
  OutputBuffer out(3);  // "a b" needs 4
  utf2shift(in.get(), out.get());
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(in.str(), "a b");
  EXPECT_TRUE(out.untouched_after_result());
}

// A long text, much of it in runs longer than any block of a fast path,
// and back.
TEST(Utf2shift, LongTextBothWays) {
  std::string shift, utf8;
  for (int line = 0; line < 500; ++line) {
    const std::string ascii = ".TH TEGAMIX " + std::to_string(line) + " \\fB";
    shift += ascii + "\x93\xFA\x96\x7B\x8C\xEA\xB1\n";
    utf8 += ascii + "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xEF\xBD\xB1\n";
  }
  OutputBuffer to_utf8(utf8.size() + 1), to_shift(shift.size() + 1);
  InputText shift_in(shift), utf8_in(utf8);
  EXPECT_EQ(shift2utf(shift_in.get(), to_utf8.get()), to_utf8.get());
  EXPECT_EQ(to_utf8.str(), utf8);
  EXPECT_EQ(utf2shift(utf8_in.get(), to_shift.get()), to_shift.get());
  EXPECT_EQ(to_shift.str(), shift);
}

}  // namespace
