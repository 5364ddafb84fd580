// jis_decode_test.cpp -- the jis2shift core: its contract with its callers
// (room, returned length, the terminating NUL it may read), and the export's
// scratch when the allocation fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charset/jis_decode.h"
#include "common/scratch.h"
#include "tegamix.h"

namespace tegamix {
namespace {

// Decodes an exact-size heap copy of `text` into exactly jis_decode_room()
// bytes, so that AddressSanitizer sees any read past the NUL or write past
// the room; checks that the returned length is where the NUL is.
std::string decode(const std::string& text) {
  const std::size_t n = text.size();
  auto in = std::make_unique<byte[]>(n + 1);
  std::copy(text.begin(), text.end(), in.get());
  in[n] = 0;
  const std::size_t room = jis_decode_room(n);
  auto out = std::make_unique<byte[]>(room);
  const std::size_t length = jis_decode(in.get(), n, out.get());
  EXPECT_LE(length, n);
  EXPECT_LT(length, room);
  if (length >= room) return "(overflow)";
  EXPECT_EQ(out[length], 0) << "no NUL after the result";
  for (std::size_t i = 0; i < length; ++i) EXPECT_NE(out[i], 0) << "zero inside the result";
  return std::string(reinterpret_cast<const char*>(out.get()), length);
}

struct Case {
  const char* input;
  const char* expected;
};

TEST(JisDecode, ReturnsTheResultLength) {
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\x1b$B\x24\x22\x1b(B", "\x82\xa0"},
      {"\x1b$@\x24\x22\x1b(J"
       "abc",
       "\x82\xa0"
       "abc"},
      {"\x1b$B\x24\x22\x24", "\x82\xa0\x24"},
      {"\x1b$B\x24\x22\r\n", "\x82\xa0\x77\x29"},
      {"\x1b$@\x1b$@\x1b$@\x24\x22", "\x7e\x43\x90\xa2\x22"},
      {"\x1b(B\x1b(B\x1b$B\x24\x22", "\x1b$B\x24\x22"},
      // A zero result byte ends the result: the length stops there.
      {"\x1b$B\x30\x82", "\x88"},
      {"ab\x1b$B\x9f\x21\x24\x22\x1b(B"
       "cd",
       "ab"},
      {"\x1b$B\x21\xe0\x24\x22", "\x81"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.input), c.expected) << c.input;
}

// A final ESC ( B after another one copies the byte at in[n], the NUL: the
// result ends, and nothing past it is read.
TEST(JisDecode, TakesTheTerminatingNulAndNothingPastIt) {
  EXPECT_EQ(decode("\x1b(B\x1b(B"), "");
  EXPECT_EQ(decode("xy\x1b(B\x1b(B"), "xy");
  EXPECT_EQ(decode("\x1b$B\x24\x22\x1b(B\x1b(B"), "\x82\xa0");
  // Escape sequences cut short by the end: data, read no further than the NUL.
  const Case partial[] = {
      {"\x1b", "\x1b"},         {"\x1b$", "\x1b$"},         {"\x1b(", "\x1b("},
      {"a\x1b(B\x1b", "a\x1b"}, {"a\x1b(B\x1b(", "a\x1b("}, {"\x1b$B\x24\x22\x1b", "\x82\xa0\x1b"},
  };
  for (const Case& c : partial) EXPECT_EQ(decode(c.input), c.expected) << c.input;
}

// Every text of up to five bytes over the bytes that matter to the escape
// steps and the pair arithmetic: never longer than its input, always ended
// by its NUL, within the room and the input (AddressSanitizer).
TEST(JisDecode, AllShortTextsStayWithinTheirRoom) {
  const byte alphabet[] = {0x1B, '$', '(', '@', 'B', 'J', 0x24, 0x82, 0x30, 0x9F};
  std::vector<std::size_t> digits;
  for (std::size_t length = 0; length <= 5; ++length) {
    digits.assign(length, 0);
    for (;;) {
      std::string text;
      for (std::size_t d : digits) text += static_cast<char>(alphabet[d]);
      decode(text);
      if (::testing::Test::HasFailure()) FAIL() << "on " << text;
      std::size_t k = 0;
      while (k < length && ++digits[k] == sizeof alphabet) digits[k++] = 0;
      if (k == length) break;
    }
  }
}

// Makes the k-th scratch allocation from now fail, for one scope.
class FailingAllocation {
 public:
  explicit FailingAllocation(long k) { testing::fail_allocation_after(k); }
  ~FailingAllocation() { testing::fail_allocation_after(-1); }
};

// jis2shift needs scratch only when the caller's buffer is shorter than the
// text (the result might still fit): without it the caller gets the empty
// string. With room for the text it needs none, and nothing is ever leaked.
TEST(JisDecode, Jis2shiftWithoutScratch) {
  const long before = testing::outstanding_allocations();
  // Room for the text: the whole result, scratch or not.
  for (long k = 0; k < 4; ++k) {
    char output[] = "xxxxxxxxxxxxxxxx";
    {
      FailingAllocation failing(k);
      EXPECT_EQ(jis2shift("\x1b$B\x24\x22\x1b(B", output), output);
    }
    EXPECT_STREQ(output, "\x82\xa0");
    EXPECT_EQ(std::string(output + 3, sizeof output - 3),
              std::string(sizeof output - 4, 'x') + '\0');
    EXPECT_EQ(testing::outstanding_allocations(), before);
  }
  // Less room than the text, though enough for the result: scratch is
  // needed, and its failure gives the empty string and touches nothing else.
  {
    char output[] = "xxx";
    {
      FailingAllocation failing(0);
      EXPECT_EQ(jis2shift("\x1b$B\x24\x22\x1b(B", output), output);
    }
    EXPECT_EQ(std::string(output, sizeof output), std::string("\0xx\0", 4));
    EXPECT_EQ(testing::outstanding_allocations(), before);
    char again[] = "xxx";
    EXPECT_STREQ(jis2shift("\x1b$B\x24\x22\x1b(B", again), "\x82\xa0");
  }
  // The same buffer as text and output.
  for (long k = 0; k < 2; ++k) {
    char both[] = "\x1b$B\x24\x22\x1b(B";
    {
      FailingAllocation failing(k);
      EXPECT_EQ(jis2shift(both, both), both);
    }
    EXPECT_STREQ(both, "\x82\xa0");
    EXPECT_EQ(testing::outstanding_allocations(), before);
  }
}

}  // namespace
}  // namespace tegamix
