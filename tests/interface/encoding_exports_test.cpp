// encoding_exports_test.cpp -- bencode, bdecode, qencode and qdecode through
// the public header: their capacity tests, what they write, and that nothing
// is written behind their result or past capacity + 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/buffers.h"
#include "tegamix.h"

namespace {

using Export = decltype(&bencode);

// A buffer of `capacity` filler bytes and its NUL inside a block that goes
// on with canary bytes, so that a stray write is seen without
// AddressSanitizer too (under Wine).
class Guarded {
 public:
  static constexpr std::size_t kTail = 32;
  static constexpr char kCanary = '\x5a';

  explicit Guarded(std::size_t capacity)
      : capacity_(capacity), block_(capacity + 1 + kTail, kCanary) {
    std::memset(block_.data(), 'x', capacity);
    block_[capacity] = '\0';
  }
  char* get() { return block_.data(); }
  std::string str() const { return std::string(block_.data()); }

  // True when nothing from `written` on (the bytes the call may write, its
  // last NUL included) differs from before the call.
  bool untouched_from(std::size_t written) const {
    for (std::size_t i = written; i < block_.size(); ++i) {
      const char before = i < capacity_ ? 'x' : i == capacity_ ? '\0' : kCanary;
      if (block_[i] != before) return false;
    }
    return true;
  }
  // The usual case: the result ends at its first NUL.
  bool untouched_after_result() const { return untouched_from(std::strlen(block_.data()) + 1); }

 private:
  std::size_t capacity_;
  std::vector<char> block_;
};

// Calls f with an exact-size copy of the input and an output of the given
// capacity; checks the returned address and the bytes behind the result.
std::string call(Export f, const std::string& input, std::size_t capacity) {
  tegamix_test::InputText in(input);
  Guarded out(capacity);
  EXPECT_EQ(f(in.get(), out.get()), out.get());
  EXPECT_TRUE(out.untouched_after_result()) << "capacity " << capacity;
  return out.str();
}

// The same through the exact-size buffers of tests/support, which
// AddressSanitizer watches natively.
std::string call_exact(Export f, const std::string& input, std::size_t capacity) {
  bool guard_ok = false;
  const std::string r = tegamix_test::call_with_capacity(f, input, capacity, &guard_ok);
  EXPECT_TRUE(guard_ok) << "capacity " << capacity;
  return r;
}

std::string without_line_ends(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '\r' && c != '\n') r += c;
  return r;
}

std::string from_hex(const std::string& hex) {
  std::string r;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    r += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return r;
}

// ---- bencode / bdecode ----

// Python's base64 module as the oracle, for random bytes of lengths around
// the line and group boundaries.
TEST(EncodingExports, Base64AgreesWithPython) {
  std::ifstream f(TEGAMIX_FIXTURES "/encoding/base64_python.tsv", std::ios::binary);
  ASSERT_TRUE(f) << "fixture missing";
  std::string line;
  int cases = 0;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::string raw = from_hex(line.substr(0, tab));
    const std::string python = line.substr(tab + 1);
    const std::string ours = call(bencode, raw, 2 * raw.size() + 7);
    EXPECT_EQ(without_line_ends(ours), python) << raw.size();
    EXPECT_EQ(call(bdecode, python, python.size() + 1), raw) << raw.size();
    // Python's own line layout (76 characters and LF) decodes alike.
    std::string lf;
    for (std::size_t at = 0; at < python.size(); at += 76) lf += python.substr(at, 76) + "\n";
    EXPECT_EQ(call(bdecode, lf, lf.size() + 1), raw) << raw.size();
    ++cases;
  }
  EXPECT_GT(cases, 10);
}

TEST(EncodingExports, BencodeNeedsCapacityAbove2nPlus6) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 114u, 300u}) {
    const std::string text(n, 'M');
    const std::string expected = call(bencode, text, 4 * n + 16);
    EXPECT_EQ(call_exact(bencode, text, 2 * n + 6), "") << n;
    EXPECT_EQ(call_exact(bencode, text, 2 * n + 7), expected) << n;
    EXPECT_EQ(call(bencode, text, 2 * n + 7), expected) << n;
  }
  EXPECT_EQ(call(bencode, std::string(57, 'M'), 121).substr(76), "\r\n");
  EXPECT_EQ(call(bencode, "", 7), "");
}

TEST(EncodingExports, BdecodeNeedsCapacityAboveTheInputLength) {
  const char* const texts[] = {"Zm9vYmFy", "Zg", "Zm9v\r\nYmFy", "Zm8", "====", "x"};
  for (const char* t : texts) {
    const std::size_t n = std::strlen(t);
    const std::string expected = call(bdecode, t, n + 10);
    EXPECT_EQ(call_exact(bdecode, t, n), "") << t;
    EXPECT_EQ(call_exact(bdecode, t, n + 1), expected) << t;
    EXPECT_EQ(call(bdecode, t, n + 1), expected) << t;
  }
  EXPECT_EQ(call(bdecode, "Zm9vYmFy", 9), "foobar");
  EXPECT_EQ(call(bdecode, "", 0), "");
  EXPECT_EQ(call(bdecode, "", 1), "");
}

// The room the decoders ask for is the input's length and one, not the
// decoded length: texts far longer than what they decode to (line ends,
// long runs of foreign bytes, pads), long enough to span pages, offered the
// decoded length, one below it and around the input's length.
TEST(EncodingExports, DecodersRoomIsTheInputLengthWhateverTheyDecodeTo) {
  std::string lines;
  for (int i = 0; i < 120; ++i)
    lines += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx\r\n";
  const std::string texts[] = {
      lines,
      "QUJD" + std::string(9000, '\r') + "REVG",
      std::string(5000, ' ') + "QUJD" + std::string(5000, '*'),
      "QQ==" + std::string(4100, '=') + "QUJDREVG",
      lines.substr(0, 4097),
  };
  for (const std::string& t : texts) {
    const std::size_t n = t.size();
    const std::string expected = call(bdecode, t, 2 * n);
    ASSERT_FALSE(expected.empty());
    for (std::size_t capacity :
         {expected.size(), expected.size() + 1, expected.size() - 1, n - 1, n, n + 1, n + 2}) {
      const std::string want = capacity > n ? expected : "";
      EXPECT_EQ(call(bdecode, t, capacity), want) << n << " capacity " << capacity;
      EXPECT_EQ(call_exact(bdecode, t, capacity), want) << n << " capacity " << capacity;
    }
  }
  for (const std::string& t : {std::string(6000, 'a'), "=41" + std::string(5000, 'b')}) {
    const std::size_t n = t.size();
    const std::string expected = call(qdecode, t, 2 * n);
    for (std::size_t capacity : {n - 2, n - 1, n, n + 1, n + 2}) {
      const std::string want = capacity > n ? expected : "";
      EXPECT_EQ(call_exact(qdecode, t, capacity), want) << n << " capacity " << capacity;
    }
  }
}

// The decoders write every decoded byte; to the caller the string ends at
// the first NUL, and nothing behind the whole decoding changes.
TEST(EncodingExports, DecodedNulBytesEndTheString) {
  struct Case {
    Export f;
    const char* text;
    std::size_t written;  // decoded bytes and the NUL
    const char* whole;
  };
  const Case cases[] = {
      {bdecode, "YQBi", 4, "a\0b"},
      {bdecode, "AAAA", 4, "\0\0\0"},
      {qdecode, "a=00b", 4, "a\0b"},
  };
  for (const auto& c : cases) {
    Guarded out(16);
    EXPECT_EQ(c.f(c.text, out.get()), out.get());
    EXPECT_EQ(std::memcmp(out.get(), c.whole, c.written), 0) << c.text;
    EXPECT_TRUE(out.untouched_from(c.written)) << c.text;
  }
}

// ---- qencode / qdecode ----

TEST(EncodingExports, QencodeNeedsCapacityAbove3nPlus6) {
  for (const char* t : {"", "a", "a b", "x.y=z", "\x80\xff", "tab\there"}) {
    const std::size_t n = std::strlen(t);
    const std::string expected = call(qencode, t, 4 * n + 16);
    EXPECT_EQ(call_exact(qencode, t, 3 * n + 6), "") << t;
    EXPECT_EQ(call_exact(qencode, t, 3 * n + 7), expected) << t;
  }
  EXPECT_EQ(call(qencode, "a b.", 19), "a=20b=2E");
}

// Soft breaks are not counted by 3n + 6: a capacity that passes that test but
// cannot hold the breaks is refused, and an exact fit is written.
TEST(EncodingExports, QencodeRefusesWhatItsSoftBreaksOverflow) {
  std::string mixed;
  for (int i = 0; i < 400; ++i) mixed += i % 30 ? '\xe3' : 'k';  // mostly escapes
  const std::string inputs[] = {
      std::string(100, '\x80'),             // 312 characters, the longest for 100 bytes
      std::string(1, 'a').append(99, ' '),  // escapes moved down at column 73
      std::string(99, '\x01'),
      mixed,
  };
  for (const auto& in : inputs) {
    const std::size_t n = in.size();
    const std::string full = call(qencode, in, 4 * n + 16);
    const std::size_t length = full.size();
    ASSERT_GT(length, 3 * n + 7) << "no soft break beyond 3n + 6 for length " << n;
    EXPECT_EQ(call_exact(qencode, in, 3 * n + 7), "") << n;
    EXPECT_EQ(call_exact(qencode, in, length - 1), "") << n;
    EXPECT_EQ(call(qencode, in, length - 1), "") << n;
    EXPECT_EQ(call_exact(qencode, in, length), full) << n;
    EXPECT_EQ(call(qencode, in, length), full) << n;
  }
  EXPECT_EQ(call(qencode, std::string(100, '\x80'), 312).size(), 312u);
}

TEST(EncodingExports, QdecodeNeedsCapacityAboveTheInputLength) {
  for (const char* t : {"a=3Db", "=41=", "x=\r\ny", "plain", "=4"}) {
    const std::size_t n = std::strlen(t);
    const std::string expected = call(qdecode, t, n + 10);
    EXPECT_EQ(call_exact(qdecode, t, n), "") << t;
    EXPECT_EQ(call_exact(qdecode, t, n + 1), expected) << t;
  }
  EXPECT_EQ(call(qdecode, "a=3Db=\r\nc", 10), "a=bc");
  EXPECT_EQ(call(qdecode, "", 1), "");
}

// ---- Round trips, at the tightest capacities each export accepts ----

TEST(EncodingExports, RandomRoundTrips) {
  std::mt19937 rng(57);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {456u, 1000u, 4001u}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    std::string text(n, 'x');
    for (auto& c : text) c = static_cast<char>(1 + rng() % 255);
    const std::string b = call_exact(bencode, text, 2 * n + 7);
    ASSERT_EQ(call_exact(bdecode, b, b.size() + 1), text) << n;
    const std::string q = call(qencode, text, 4 * n + 16);
    ASSERT_EQ(call_exact(qencode, text, std::max(q.size(), 3 * n + 7)), q) << n;
    ASSERT_EQ(call_exact(qdecode, q, q.size() + 1), text) << n;
  }
}

}  // namespace
