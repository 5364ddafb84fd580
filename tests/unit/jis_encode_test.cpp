// jis_encode_test.cpp -- the shift2jis core: the limit it stops at, the room
// it needs, its worst-case bound, the terminating NUL it may read; and the
// export's scratch when the allocation fails.
#include "charset/jis_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charset/jis_encode_scan.h"
#include "common/builds.h"
#include "common/scratch.h"
#include "support/each_build.h"
#include "tegamix.h"

namespace tegamix {
namespace {

// Encodes an exact-size heap copy of `text` with `limit` into exactly the
// room the core asks for, so that AddressSanitizer sees any stray access.
// Returns the result, or "(failed)".
std::string encode(const std::string& text, std::size_t limit) {
  const std::size_t n = text.size();
  auto in = std::make_unique<byte[]>(n + 1);
  std::copy(text.begin(), text.end(), in.get());
  in[n] = 0;
  const std::size_t room = std::min(limit, jis_encode_bound(n)) + jis_encode_slack;
  auto out = std::make_unique<byte[]>(room);
  const std::size_t length = jis_encode(in.get(), n, out.get(), limit);
  if (length == failed) return "(failed)";
  EXPECT_LE(length, limit);
  EXPECT_LE(length, jis_encode_bound(n));
  if (length >= room) return "(overflow)";
  EXPECT_EQ(out[length], 0) << "no NUL after the result";
  return std::string(reinterpret_cast<const char*>(out.get()), length);
}

struct Case {
  const char* input;
  const char* expected;
};

const Case kCases[] = {
    {"", ""},
    {"abc", "abc"},
    {"\x82\xa0", "\x1b$B\x24\x22\x1b(B"},
    {"\x82\xa0\r\n", "\x1b$B\x24\x22\x1b(B\r\n"},
    {"\xb1", "\x1b$B\x25\x22\x1b(B"},
    {"\xb6\xde", "\x1b$B\x25\x2c\x1b(B"},
    {"\xde\xb7", "\x1b$B\x21\x2b\x25\x2d\x1b(B"},
    {"\xb1"
     "a\xb1"
     "a",
     "\x1b$B\x25\x22\x1b(B"
     "a\x1b$B\x25\x22\x1b(B"
     "a"},
    {"\x82", "\x1b$B\x23\xe1\x1b(B"},  // takes the terminating NUL
    {"ab\x82\x1f"
     "cd",
     "ab\x1b$B\x23"},  // a zero second byte ends the result
    {"\xfa\x55\x80", "\xfa\x55\x80"},
};

// The result comes back when it is at most the limit, and `failed` when it
// is one byte longer, whatever the room.
TEST(JisEncode, StopsOnlyPastTheLimit) {
  for (const Case& c : kCases) {
    const std::string input = c.input, expected = c.expected;
    const std::size_t bound = jis_encode_bound(input.size());
    EXPECT_EQ(encode(input, bound), expected) << input;
    EXPECT_EQ(encode(input, expected.size()), expected) << input;
    EXPECT_EQ(encode(input, expected.size() + 1), expected) << input;
    if (!expected.empty()) {
      EXPECT_EQ(encode(input, expected.size() - 1), "(failed)") << input;
    }
    EXPECT_EQ(encode(input, static_cast<std::size_t>(-1) / 2), expected) << input;
  }
}

// Every text of up to four bytes over bytes of every class, at every limit
// up to past its result: the result or `failed` by the limit alone, within
// the bound and the room.
TEST(JisEncode, AllShortTextsAtEveryLimit) {
  const byte alphabet[] = {'a', '\r', 0x82, 0xA0, 0xB1, 0xB6, 0xDE, 0xDF, 0xE0, 0xF0, 0x1F, 0xFF};
  std::vector<std::size_t> digits;
  for (std::size_t length = 0; length <= 4; ++length) {
    digits.assign(length, 0);
    for (;;) {
      std::string text;
      for (std::size_t d : digits) text += static_cast<char>(alphabet[d]);
      const std::string full = encode(text, jis_encode_bound(text.size()));
      ASSERT_NE(full, "(failed)");
      for (std::size_t limit = 0; limit <= full.size() + 2; ++limit)
        ASSERT_EQ(encode(text, limit), limit >= full.size() ? full : "(failed)")
            << "limit " << limit;
      std::size_t k = 0;
      while (k < length && ++digits[k] == sizeof alphabet) digits[k++] = 0;
      if (k == length) break;
    }
  }
}

// Katakana between ASCII costs 4.5 bytes per input byte, the longest there
// is; the bound holds it with the closing escape.
TEST(JisEncode, BoundHoldsTheWorstCase) {
  for (const char* unit : {"\xb1"
                           "a",
                           "a\xb1", "\xb1\r", "\x82"}) {
    for (std::size_t copies : {1u, 2u, 7u, 16u, 33u, 1000u}) {
      std::string text;
      for (std::size_t k = 0; k < copies; ++k) text += unit;
      const std::string result = encode(text, jis_encode_bound(text.size()));
      ASSERT_NE(result, "(failed)");
      EXPECT_LE(result.size(), jis_encode_bound(text.size()));
      EXPECT_EQ(encode(text, result.size()), result);
      EXPECT_EQ(encode(text, result.size() - 1), "(failed)");
    }
  }
}

class FailingAllocation {
 public:
  explicit FailingAllocation(long k) { testing::fail_allocation_after(k); }
  ~FailingAllocation() { testing::fail_allocation_after(-1); }
};

// The bound that the scan of `text` gives.
std::size_t scanned_bound(const std::string& text) {
  JisEncodeScan scan;
  jis_encode_scan(reinterpret_cast<const byte*>(text.c_str()), scan);
  return scan.bound;
}

// shift2jis builds its result in scratch unless the caller's buffer holds
// the scan's bound: without scratch the caller gets the empty string then,
// the whole result otherwise, and nothing is leaked.
TEST(JisEncode, Shift2jisWithoutScratchGivesTheEmptyString) {
  const long before = testing::outstanding_allocations();
  const struct {
    const char* text;
    const char* result;
  } cases[] = {{"abc", "abc"},
               {"\x82\xa0", "\x1b$B\x24\x22\x1b(B"},
               {"\xb1", "\x1b$B\x25\x22\x1b(B"},
               {"", ""}};
  for (const auto& c : cases) {
    const char* text = c.text;
    const std::size_t bound = scanned_bound(text);
    for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{8}, bound - 1, bound,
                                 std::size_t{40}, std::size_t{400}}) {
      std::string buffer(capacity, 'x');
      buffer.push_back('\0');
      buffer.append(8, 'y');
      {
        FailingAllocation failing(0);
        EXPECT_EQ(shift2jis(text, buffer.data()), buffer.data());
      }
      const std::string result = capacity >= bound ? c.result : "";
      EXPECT_EQ(buffer.c_str(), result) << text << " into " << capacity;
      const std::size_t end = result.size() + 1;
      std::string expected_rest = std::string(capacity - std::min(capacity, end), 'x');
      if (result.size() < capacity) expected_rest += '\0';
      expected_rest.append(8, 'y');
      EXPECT_EQ(buffer.substr(end), expected_rest) << text << " into " << capacity;
      EXPECT_EQ(testing::outstanding_allocations(), before);
    }
  }
}

// Whatever allocation fails, the caller gets the empty string or the whole
// result, never part of it, and nothing is leaked; some failing allocation
// shows as the empty string unless the buffer holds the scan's bound. Short
// results and results far longer than the text, in capacities from tight to
// ample.
TEST(JisEncode, Shift2jisWithFailingAllocationsAtEveryStep) {
  const long before = testing::outstanding_allocations();
  std::string long_text, long_result;
  for (int k = 0; k < 40; ++k) {
    long_text +=
        "\xb1"
        "a";
    long_result +=
        "\x1b$B\x25\x22\x1b(B"
        "a";
  }
  const struct {
    std::string text, result;
  } cases[] = {{"\xb1", "\x1b$B\x25\x22\x1b(B"},
               {"\x82\xa0"
                "abc",
                "\x1b$B\x24\x22\x1b(B"
                "abc"},
               {long_text, long_result}};
  for (const auto& c : cases) {
    for (std::size_t capacity : {c.result.size(), c.result.size() + 1, 5 * c.text.size() + 40}) {
      bool refused = false;
      for (long k = 0; k < 8; ++k) {
        std::string buffer(capacity, 'x');
        buffer.push_back('\0');
        buffer.append(8, 'y');
        {
          FailingAllocation failing(k);
          EXPECT_EQ(shift2jis(c.text.c_str(), buffer.data()), buffer.data());
        }
        EXPECT_EQ(testing::outstanding_allocations(), before);
        const std::string result = buffer.c_str();
        const std::size_t end = result.size() + 1;
        EXPECT_EQ(buffer.substr(end), std::string(capacity - std::min(capacity, end), 'x') +
                                          (result.size() < capacity ? std::string(1, '\0') : "") +
                                          std::string(8, 'y'));
        if (result.empty()) {
          refused = true;
        } else {
          ASSERT_EQ(result, c.result) << "allocation " << k << " failing";
        }
        // The call takes far fewer than eight allocations.
        if (k == 7) {
          EXPECT_EQ(result, c.result);
        }
      }
      EXPECT_EQ(refused, capacity < scanned_bound(c.text)) << "capacity " << capacity;
    }
  }
}

// Straight into a buffer of the longest result's room, part by part from
// the stack: the whole result and its NUL, nothing written past them (an
// exact-size block), across many parts.
TEST(JisEncode, ThroughGivesTheWholeResult) {
  std::string text;
  for (int k = 0; k < 2000; ++k) text += "ab\x82\xa0\xb6\xde\x88\x9f\r\n";
  const std::size_t n = text.size();
  std::unique_ptr<byte[]> in(new byte[n + 1]);
  std::memcpy(in.get(), text.c_str(), n + 1);
  std::unique_ptr<byte[]> whole(new byte[jis_encode_bound(n) + jis_encode_slack]);
  const std::size_t expected = jis_encode(in.get(), n, whole.get(), jis_encode_bound(n));
  ASSERT_NE(expected, failed);
  std::unique_ptr<byte[]> out(new byte[jis_encode_bound(n) + 1]);
  std::memset(out.get(), 'x', jis_encode_bound(n) + 1);
  EXPECT_EQ(jis_encode_through(in.get(), n, out.get()), expected);
  EXPECT_EQ(std::memcmp(out.get(), whole.get(), expected + 1), 0);
  for (std::size_t k = expected + 1; k <= jis_encode_bound(n); ++k) ASSERT_EQ(out[k], 'x') << k;
}

// Straight into the caller's buffer up to the text's last bytes, then
// through the stack: whatever the last bytes are and however long the text,
// in every build, the result and its NUL and nothing behind them. A 0x1F
// trail byte (a character that ends the result) keeps the whole text on the
// stack.
TEST(JisEncode, ThroughEndsExactlyWhateverTheTextEndsWith) {
  const std::string pieces[] = {"abcdefghijklmnopqrstuvwxyz0123456789",
                                "\x88\x9f\x88\xa0\x88\xa1\x88\xa2\x88\xa3\x88\xa4\x88\xa5\x88\xa6"
                                "\x88\xa7\x88\xa8\x88\xa9\x88\xaa\x88\xab\x88\xac\x88\xad\x88\xae",
                                "\xb6\xde\xb1", "\r\n", "\x80\xfd"};
  const std::string endings[] = {"",         "a",        "\x82\xa0", "\xb6",
                                 "\xb6\xde", "\x82\x1f", "\xfd",     "\x82"};
  for (std::size_t length : {90u, 127u, 128u, 129u, 160u, 200u, 301u, 1000u, 5000u})
    for (const std::string& ending : endings) {
      std::string text;
      for (std::size_t k = 0; text.size() < length; ++k) text += pieces[(k * 7 + length) % 5];
      text = text.substr(0, length) + ending;
      const std::size_t n = text.size();
      tegamix_test::with_each_build([&] {
        std::unique_ptr<byte[]> in(new byte[n + 1]);
        std::memcpy(in.get(), text.c_str(), n + 1);
        std::unique_ptr<byte[]> whole(new byte[jis_encode_bound(n) + jis_encode_slack]);
        const std::size_t expected = jis_encode(in.get(), n, whole.get(), jis_encode_bound(n));
        ASSERT_NE(expected, failed);
        std::unique_ptr<byte[]> out(new byte[jis_encode_bound(n) + 1]);
        std::memset(out.get(), 'x', jis_encode_bound(n) + 1);
        ASSERT_EQ(jis_encode_through(in.get(), n, out.get()), expected) << length;
        ASSERT_EQ(std::memcmp(out.get(), whole.get(), expected + 1), 0) << length;
        for (std::size_t k = expected + 1; k <= jis_encode_bound(n); ++k)
          ASSERT_EQ(out[k], 'x') << kernels().name << " length " << length << " at " << k;
      });
    }
}

// A text large enough for the heap to map its scratch afresh (where that
// happens below 1 MiB, as on Windows), into a caller's buffer with room for
// the longest result (straight, part by part) and into one with room for
// the result alone (through scratch).
TEST(JisEncode, Shift2jisOfALargeText) {
  std::string text;
  const std::size_t size = std::min(fresh_mapping_size(), std::size_t{1} << 20);
  while (text.size() < size) text += "abc \x82\xa0\x82\xa2\xb1 def\r\n";
  const std::size_t n = text.size();
  std::unique_ptr<byte[]> whole(new byte[jis_encode_bound(n) + jis_encode_slack]);
  const std::size_t length =
      jis_encode(reinterpret_cast<const byte*>(text.c_str()), n, whole.get(), jis_encode_bound(n));
  ASSERT_NE(length, failed);
  const std::string expected(reinterpret_cast<const char*>(whole.get()), length);
  for (std::size_t capacity : {jis_encode_bound(n), length}) {
    std::string buffer(capacity, 'x');
    buffer.append(1, '\0').append(8, 'y');
    EXPECT_EQ(shift2jis(text.c_str(), buffer.data()), buffer.data());
    EXPECT_TRUE(buffer.c_str() == expected) << capacity;
    const std::string rest =
        capacity > length ? std::string(capacity - length - 1, 'x') + '\0' + std::string(8, 'y')
                          : std::string(8, 'y');
    EXPECT_TRUE(buffer.substr(length + 1) == rest) << capacity;
  }
}

}  // namespace
}  // namespace tegamix
