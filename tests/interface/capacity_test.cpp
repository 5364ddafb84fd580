// capacity_test.cpp -- the sizing macros of the public header, as the table
// of string exports holds them: a buffer of exactly that capacity takes the
// result of each export's longest case at every length, and where the longest
// case reaches the capacity, one byte less does not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exports/export_contracts.h"
#include "support/buffers.h"
#include "tegamix.h"

namespace {

using tegamix::contracts::StringExport;
using tegamix_test::InputText;
using tegamix_test::OutputBuffer;

std::string repeat(const std::string& unit, std::size_t n) {
  std::string s;
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

struct Longest {
  const char* name;
  // The text of n bytes whose result is the longest (or as long as any).
  std::string (*text)(std::size_t n);
  // Whether that result needs the whole capacity, so that one byte less
  // refuses it. shift2jis's bound rounds 4.5 bytes a byte up to 5; base64
  // gives three bytes for four.
  bool reaches_capacity;
};

std::string ascii(std::size_t n) { return repeat("Mail text ", n); }

const Longest longest[] = {
    // A half-width katakana after each ASCII byte: 5 bytes, the ASCII 4.
    {"shift2jis", [](std::size_t n) { return repeat("a\xB1", n); }, false},
    {"jis2shift", ascii, true},
    // Half-width katakana: three UTF-8 bytes each.
    {"shift2utf", [](std::size_t n) { return repeat("\xB1", n); }, true},
    {"utf2shift", ascii, true},
    {"bencode", ascii, true},
    {"bdecode", [](std::size_t n) { return repeat("QUJD", n); }, true},
    // Every byte escaped, with the soft breaks that makes.
    {"qencode", [](std::size_t n) { return repeat("\xFF", n); }, true},
    {"qdecode", ascii, true},
    {"subheader", ascii, true},
    {"jis64_decode", ascii, true},
    {"subjisoneline", ascii, true},
    {"subjisquoted", ascii, true},
    {"subutfquoted", ascii, true},
    {"subutfbase64", [](std::size_t n) { return repeat("QUJD", n); }, false},
    {"subbase64", [](std::size_t n) { return repeat("QUJD", n); }, false},
    {"subutf8bit", ascii, true},
};

const Longest* longest_of(const char* name) {
  for (const Longest& l : longest)
    if (std::strcmp(l.name, name) == 0) return &l;
  return nullptr;
}

// The result with `capacity`, and whether the call kept to the convention.
std::string result(const StringExport& e, const std::string& text, std::size_t capacity,
                   bool* kept) {
  InputText in(text);
  OutputBuffer out(capacity);
  *kept = e.call(in.get(), out.get()) == out.get() && out.untouched_after_result();
  return out.str();
}

const std::size_t lengths[] = {0, 1, 2, 3, 24, 25, 26, 74, 75, 76, 77, 100, 1000, 4099, 70001};

TEST(Capacity, EveryStringExportHasItsLongestCase) {
  EXPECT_EQ(std::size(tegamix::contracts::string_exports), 16u);
  for (const StringExport& e : tegamix::contracts::string_exports)
    EXPECT_NE(longest_of(e.name), nullptr) << e.name;
}

TEST(Capacity, TheMacroHoldsTheLongestResult) {
  for (const StringExport& e : tegamix::contracts::string_exports) {
    const Longest* l = longest_of(e.name);
    if (!l) continue;
    for (std::size_t n : lengths) {
      const std::string text = l->text(n);
      bool kept = false;
      const std::string roomy = result(e, text, 8 * n + 64, &kept);
      ASSERT_TRUE(kept) << e.name << " " << n;
      ASSERT_TRUE(n < 4 || !roomy.empty()) << e.name << " " << n;
      const std::size_t capacity = e.capacity(n);
      EXPECT_EQ(result(e, text, capacity, &kept), roomy) << e.name << " " << n;
      EXPECT_TRUE(kept) << e.name << " " << n;
      if (l->reaches_capacity && capacity > 0) {
        EXPECT_EQ(result(e, text, capacity - 1, &kept), "") << e.name << " " << n;
        EXPECT_TRUE(kept) << e.name << " " << n;
      }
    }
  }
}

TEST(Capacity, TheTableIsTheMacros) {
  using tegamix::contracts::contract;
  for (std::size_t n : lengths) {
    EXPECT_EQ(contract("shift2jis").capacity(n), TEGAMIX_SHIFT2JIS_CAPACITY(n));
    EXPECT_EQ(contract("qencode").capacity(n), TEGAMIX_QENCODE_CAPACITY(n));
    EXPECT_EQ(contract("subbase64").capacity(n), TEGAMIX_SUBBASE64_CAPACITY(n));
  }
  // A caller's buffer, sized by the macro at compile time.
  char out[TEGAMIX_SHIFT2JIS_CAPACITY(2) + 1];
  std::memset(out, 'x', sizeof out - 1);
  out[sizeof out - 1] = '\0';
  EXPECT_STREQ(shift2jis("\x82\xA0", out), "\x1B$B$\"\x1B(B");
}

}  // namespace
