// output_convention_test.cpp -- how jis2shift and shift2jis treat the
// caller's buffer: the capacity is the string's length on entry, a result as
// long as the capacity is written, a longer one leaves the empty string, and
// nothing at or past capacity + 1 nor behind the result's NUL is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/buffers.h"
#include "tegamix.h"

namespace {

using tegamix_test::InputText;
using tegamix_test::OutputBuffer;
using Export = decltype(&jis2shift);

// A buffer of `capacity` filler bytes and its NUL, followed by a canary that
// no call may change. Unlike an exact-size block this catches a stray write
// without AddressSanitizer (under Wine, for instance).
class GuardedOutput {
 public:
  static constexpr std::size_t kTail = 64;
  static constexpr char kCanary = '\xa5';

  explicit GuardedOutput(std::size_t capacity, char filler = 'x')
      : capacity_(capacity), filler_(filler), block_(capacity + 1 + kTail, kCanary) {
    std::memset(block_.data(), filler, capacity);
    block_[capacity] = '\0';
  }

  char* get() { return block_.data(); }
  std::string str() const { return std::string(block_.data()); }

  // Everything behind the result's NUL as it was before the call.
  bool untouched_after_result() const {
    const std::size_t end = std::strlen(block_.data());
    if (end > capacity_) return false;
    for (std::size_t i = end + 1; i < capacity_; ++i)
      if (block_[i] != filler_) return false;
    if (end < capacity_ && block_[capacity_] != '\0') return false;
    for (std::size_t i = capacity_ + 1; i < block_.size(); ++i)
      if (block_[i] != kCanary) return false;
    return true;
  }

 private:
  std::size_t capacity_;
  char filler_;
  std::vector<char> block_;
};

struct Example {
  const char* name;
  Export f;
  const char* input;
  const char* result;
};

const std::vector<Example> kExamples = {
    {"jis2shift", jis2shift, "", ""},
    {"jis2shift", jis2shift, "abc", "abc"},
    {"jis2shift", jis2shift, "\x1b$B\x24\x22\x1b(B", "\x82\xa0"},
    {"jis2shift", jis2shift, "\x1b$B\x30\x82", "\x88"},
    {"jis2shift", jis2shift, "\x1b(B", ""},
    {"jis2shift", jis2shift, "\x1b$B\x24\x22\r\n", "\x82\xa0\x77\x29"},
    {"shift2jis", shift2jis, "", ""},
    {"shift2jis", shift2jis, "abc", "abc"},
    {"shift2jis", shift2jis, "\xb1", "\x1b$B\x25\x22\x1b(B"},
    {"shift2jis", shift2jis, "\x82\xa0\r\n", "\x1b$B\x24\x22\x1b(B\r\n"},
    {"shift2jis", shift2jis,
     "\xb1"
     "a\xb1"
     "a",
     "\x1b$B\x25\x22\x1b(B"
     "a\x1b$B\x25\x22\x1b(B"
     "a"},
    {"shift2jis", shift2jis, "\x82\x1f", "\x1b$B\x23"},
};

const std::string kPrefix = "Subject: 0123456789 abcdefghijk";
static_assert(sizeof "Subject: 0123456789 abcdefghijk" == 32);

::testing::AssertionResult keeps_convention(Export f, const std::string& text, std::size_t capacity,
                                            const std::string& result, char filler) {
  const std::string expected = result.size() <= capacity ? result : std::string();
  InputText in(text);
  GuardedOutput out(capacity, filler);
  if (f(in.get(), out.get()) != out.get())
    return ::testing::AssertionFailure() << "capacity " << capacity << ": another address";
  if (!out.untouched_after_result())
    return ::testing::AssertionFailure() << "capacity " << capacity << ": wrote past the result";
  if (out.str() != expected)
    return ::testing::AssertionFailure()
           << "capacity " << capacity << ": wrong result, length " << out.str().size();
  return ::testing::AssertionSuccess();
}

// A result exactly as long as the capacity is written, one byte more leaves
// the empty string, and every other capacity up to far past the result obeys
// the same test; each behind every prefix of 0 to 31 bytes and with fillers
// that mean something to the converters.
TEST(OutputConvention, ResultUpToTheCapacityIsWritten) {
  for (const Example& e : kExamples) {
    for (std::size_t p = 0; p < kPrefix.size(); ++p) {
      const std::string text = kPrefix.substr(0, p) + e.input;
      const std::string result = kPrefix.substr(0, p) + e.result;
      for (std::size_t cap = 0; cap <= 6 * text.size() + 40; ++cap) {
        for (char filler : {'x', '0', '\x1b', '\xb1', '\x82'}) {
          ASSERT_TRUE(keeps_convention(e.f, text, cap, result, filler))
              << e.name << " of " << e.input << " behind " << p << " bytes, filler "
              << static_cast<int>(static_cast<unsigned char>(filler));
        }
      }
    }
  }
}

TEST(OutputConvention, ExactlyTheCapacity) {
  for (const Example& e : kExamples) {
    const std::string result = e.result;
    OutputBuffer fits(result.size());
    InputText in1(e.input);
    EXPECT_EQ(e.f(in1.get(), fits.get()), fits.get());
    EXPECT_EQ(fits.str(), result) << e.name;
    EXPECT_TRUE(fits.untouched_after_result());
    if (result.empty()) continue;
    OutputBuffer short_by_one(result.size() - 1);
    InputText in2(e.input);
    EXPECT_EQ(e.f(in2.get(), short_by_one.get()), short_by_one.get());
    EXPECT_EQ(short_by_one.str(), "") << e.name;
    EXPECT_TRUE(short_by_one.untouched_after_result());
  }
}

// A single half-width katakana gives 8 bytes from 1.
TEST(OutputConvention, OneKatakanaNeedsEightBytes) {
  OutputBuffer eight(8), seven(7);
  EXPECT_STREQ(shift2jis("\xb1", eight.get()), "\x1b$B\x25\x22\x1b(B");
  EXPECT_STREQ(shift2jis("\xb1", seven.get()), "");
  EXPECT_TRUE(eight.untouched_after_result());
  EXPECT_TRUE(seven.untouched_after_result());
}

TEST(OutputConvention, EmptyBufferHasCapacityZero) {
  for (Export f : {jis2shift, shift2jis}) {
    OutputBuffer empty(0);
    EXPECT_EQ(f("", empty.get()), empty.get());
    EXPECT_EQ(empty.str(), "");
    for (const char* text : {"a", "\x82\xa0", "\xb1", "\x1b$B\x24\x22\x1b(B"}) {
      OutputBuffer out(0);
      EXPECT_EQ(f(text, out.get()), out.get());
      EXPECT_EQ(out.str(), "");
    }
  }
  OutputBuffer out(0);
  EXPECT_EQ(std::string(jis2shift("\x1b(B\x1b$B", out.get())), "");  // an empty result fits
}

// abc into ten x characters: abc, its NUL, six x and the NUL that ended the
// buffer before the call.
TEST(OutputConvention, AbcIntoTenX) {
  char buffer[] = "xxxxxxxxxx";
  static_assert(sizeof buffer == 11);
  EXPECT_EQ(jis2shift("abc", buffer), buffer);
  EXPECT_EQ(std::memcmp(buffer, "abc\0xxxxxx", 11), 0);

  GuardedOutput guarded(10);
  EXPECT_EQ(jis2shift("abc", guarded.get()), guarded.get());
  EXPECT_EQ(std::memcmp(guarded.get(), "abc\0xxxxxx", 11), 0);
  EXPECT_TRUE(guarded.untouched_after_result());
}

// The capacity is the string's length, not the memory behind it: a NUL in
// the middle of a large block offers only what comes before it.
TEST(OutputConvention, CapacityEndsAtTheFirstNul) {
  for (Export f : {jis2shift, shift2jis}) {
    std::vector<char> block(64, 'x');
    block[2] = '\0';
    block.back() = '\0';
    EXPECT_STREQ(f("abc", block.data()), "");
    for (std::size_t i = 3; i + 1 < block.size(); ++i) ASSERT_EQ(block[i], 'x') << i;
    block[0] = block[1] = 'x';
    block[2] = 'x';
    block[3] = '\0';
    EXPECT_STREQ(f("abc", block.data()), "abc");
    for (std::size_t i = 4; i + 1 < block.size(); ++i) ASSERT_EQ(block[i], 'x') << i;
  }
}

// A buffer far longer than any result is written at its start only.
TEST(OutputConvention, HugeBufferSmallResult) {
  for (const Example& e : kExamples) {
    GuardedOutput out(1 << 20);
    EXPECT_EQ(e.f(e.input, out.get()), out.get());
    EXPECT_EQ(out.str(), e.result) << e.name;
    EXPECT_TRUE(out.untouched_after_result()) << e.name;
  }
}

// Long texts: results of hundreds of kilobytes at the capacity and one byte
// short of it.
TEST(OutputConvention, LongTexts) {
  std::string shift, iso;
  for (int k = 0; k < 20000; ++k) {
    shift +=
        "\x82\xa0"
        "ab\xb6\xde\r\n";
    iso +=
        "\x1b$B\x24\x22\x1b(B"
        "ab\x1b$B\x25\x2c\x1b(B\r\n";
  }
  const std::string decoded = [&] {
    std::string s;
    for (int k = 0; k < 20000; ++k)
      s += "\x82\xa0"
           "ab\x83\x4b\r\n";
    return s;
  }();
  for (std::size_t cap : {iso.size() - 1, iso.size(), iso.size() + 1,
                          std::size_t{TEGAMIX_SHIFT2JIS_CAPACITY(shift.size())}}) {
    EXPECT_TRUE(keeps_convention(shift2jis, shift, cap, iso, 'x'));
  }
  for (std::size_t cap : {decoded.size() - 1, decoded.size(), iso.size()}) {
    EXPECT_TRUE(keeps_convention(jis2shift, iso, cap, decoded, 'x'));
  }
}

// jis2shift may take one buffer as text and output: its capacity is the
// text's length, which always holds the result; the text's bytes behind the
// result's NUL stay.
TEST(OutputConvention, Jis2shiftInPlace) {
  for (const Example& e : kExamples) {
    if (e.f != jis2shift) continue;
    for (std::size_t p = 0; p < kPrefix.size(); ++p) {
      const std::string text = kPrefix.substr(0, p) + e.input;
      const std::string result = kPrefix.substr(0, p) + e.result;
      std::vector<char> block(text.begin(), text.end());
      block.push_back('\0');
      block.insert(block.end(), GuardedOutput::kTail, GuardedOutput::kCanary);
      ASSERT_EQ(jis2shift(block.data(), block.data()), block.data());
      ASSERT_EQ(std::string(block.data()), result);
      for (std::size_t i = result.size() + 1; i <= text.size(); ++i)
        ASSERT_EQ(block[i], text.c_str()[i]) << "byte " << i << " behind " << p;
      for (std::size_t i = text.size() + 1; i < block.size(); ++i)
        ASSERT_EQ(block[i], GuardedOutput::kCanary);
    }
  }
  char buffer[] = "\x1b$B\x24\x22\x1b(B";
  EXPECT_EQ(jis2shift(buffer, buffer), buffer);
  EXPECT_EQ(std::memcmp(buffer, "\x82\xa0\0\x24\x22\x1b(B", sizeof buffer), 0);
}

}  // namespace
