// The header decoder: its rules case by case, then against the literal
// reference decoder on random and adversarial lines, then its scratch.
#include "header/header_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "header/prefix_table.h"
#include "support/buffers.h"
#include "tegamix.h"
#include "unit/header_reference.h"

namespace tegamix {
namespace {

using tegamix_test::InputText;
using tegamix_test::reference_header_decode;

// Runs the decoder on an exact-size copy of `line` into an exact-size
// output; checks that the text is consumed.
std::string decode(const std::string& line) {
  InputText text(line);
  std::vector<byte> out(line.size() + 1, 'x');
  const std::size_t length = header_decode(as_bytes(text.get()), line.size(), out.data());
  EXPECT_EQ(text.get()[0], '\0') << "the text is not consumed";
  EXPECT_NE(length, failed);
  if (length == failed) return "<failed>";
  EXPECT_EQ(out[length], 0);
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// ESC $ B 0x24 0x22 ESC ( B (hiragana a) in base64; the same letter in UTF-8
// and in Shift_JIS.
const std::string jis_a_b64 = "GyRCJCIbKEI=";
const std::string shift_a = "\x82\xA0";

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.what;
}

TEST(HeaderDecode, EncodedWords) {
  check_cases({
      {"ISO-2022-JP B word after plain text",
       "Subject: =?ISO-2022-JP?B?" + jis_a_b64 + "?=", "Subject: " + shift_a},
      {"two words keep the space between them",
       "=?ISO-2022-JP?B?" + jis_a_b64 + "?= =?ISO-2022-JP?B?" + jis_a_b64 + "?=",
       shift_a + " " + shift_a},
      {"UTF-8 Q word: underscore, escapes, text after", "=?UTF-8?Q?a_b=E3=81=82?= tail",
       "a b" + shift_a + " tail"},
      {"UTF-8 B word", "=?UTF-8?B?44GC?=", shift_a},
      {"Shift_JIS B words of one row, in the order they stand",
       "=?SJIS?B?gqA=?=x=?SJIS?B?gqI=?=", shift_a + "x\x82\xA2"},
      {"Shift_JIS Q word", "=?Shift-JIS?Q?=82=A0?=", shift_a},
      {"a B word without its end decodes the rest of the line", "a =?ISO-2022-JP?B?" + jis_a_b64,
       "a " + shift_a},
      {"a prefix at the very end is an empty word", "a=?SJIS?B?", "a"},
      {"an empty word", "=?SJIS?B?\?=x", "x"},
      {"empty input", "", ""},
      {"plain ASCII", "Subject: hello", "Subject: hello"},
      {"plain Shift_JIS passes the ISO-2022-JP conversion unchanged", "a" + shift_a + "abc",
       "a" + shift_a + "abc"},
      {"ISO-2022-JP outside any word is still converted", "x \x1B$B$\"\x1B(B", "x " + shift_a},
  });
}

TEST(HeaderDecode, TableOrderDecides) {
  check_cases({
      {"an earlier row is taken though a later row's word stands first",
       "=?UTF-8?B?44GC?= =?ISO-2022-JP?B?" + jis_a_b64 + "?=", "=?UTF-8?B?44GC?= " + shift_a},
      {"the last word's character set converts the whole line",
       "=?ISO-2022-JP?B?" + jis_a_b64 + "?= =?UTF-8?B?44GC?=", "\x1B$B$\"\x1B(B " + shift_a},
      {"Shift_JIS last: escape sequences reach the output",
       "\x1B$B$\"\x1B(B =?SJIS?Q?x?=", "\x1B$B$\"\x1B(B x"},
      {"an earlier row's word after a later one's",
       "=?SJIS?B?gqA=?= =?ISO-2022-JP?B?" + jis_a_b64 + "?=", "=?SJIS?B?gqA=?= " + shift_a},
      {"decoded text is never searched again", "=?SJIS?Q?=3D=3FSJIS=3FQ=3F=3D41?=", "=?SJIS?Q?=41"},
  });
}

TEST(HeaderDecode, OnlyTheTableSpellings) {
  check_cases({
      {"UTF-8 B prefix all lower case", "=?utf-8?b?44GC?=", "=?utf-8?b?44GC?="},
      {"UTF-8 Q prefix with a lower-case q", "=?UTF-8?q?=41?=", "=?UTF-8?q?=41?="},
      {"unknown character set", "=?EUC-JP?B?pKI=?=", "=?EUC-JP?B?pKI=?="},
      {"Shift_JIS spelt sjis with an upper-case B", "=?sjis?B?gqA=?=", "=?sjis?B?gqA=?="},
      {"parameter value with an unknown charset", "name*=EUC-JP''%A4%A2", "name*=EUC-JP''%A4%A2"},
  });
}

TEST(HeaderDecode, ExtendedParameterValues) {
  check_cases({
      {"the star goes, the equals sign stays, so does the underscore",
       "filename*=UTF-8''%E3%81%82_x.txt", "filename=" + shift_a + "_x.txt"},
      {"with a language", "name*=UTF-8'ja'%E3%81%82", "name=" + shift_a},
      {"an equals sign is data, a question mark and equals sign ends the value",
       "x*=Shift_JIS''a=b%41?=rest", "x=a=bArest"},
      {"ISO-2022-JP value", "f*=ISO-2022-JP''%1B$B$\"%1B(B.txt", "f=" + shift_a + ".txt"},
  });
}

TEST(HeaderDecode, EscapeDigits) {
  check_cases({
      {"lower-case digits", "=?SJIS?Q?=82=a0?=", shift_a},
      {"G counts 16", "=?SJIS?Q?=4G?=", "P"},
      {"a colon counts 10", "=?SJIS?Q?=:0?=", "\xA0"},
      {"a digit below 0 keeps its value", "=?SJIS?Q?=41=.2?=", "AB"},
      {"digit values carry over to the next word", "=?SJIS?Q?=41?= =?SJIS?Q?=\x80\x80?=", "A A"},
      {"and from a Q word to a percent value", "=?SJIS?Q?=41?= n*=Shift_JIS''%\x80\x80", "A n=A"},
      {"the digits are read even when they are ?=", "=?SJIS?Q?=?=?=", "\xFD"},
      {"no escape yet: non-digits give zero, which ends the text", "a=?SJIS?Q?b=\x80\x80z", "ab"},
      {"a percent sign is data in a Q word", "=?SJIS?Q?a_%41?=", "a %41"},
  });
}

// The character after an escape at the very end is the NUL: that digit keeps
// its value, and so does the second one, which would lie past the NUL and is
// never read.
TEST(HeaderDecode, EscapeCutShortByTheEnd) {
  check_cases({
      {"escape as the last character", "=?SJIS?Q?=41=", "AA"},
      {"escape as the next-to-last character", "=?SJIS?Q?=41=5", "AQ"},
      {"in a percent value", "n*=Shift_JIS''%42%", "n=BB"},
      {"with no escape before it", "=?SJIS?Q?x=", "x"},
  });
}

TEST(HeaderDecode, ZeroBytes) {
  check_cases({
      {"an escaped zero ends the whole result", "=?SJIS?Q?a=00b?= tail", "a"},
      {"a zero in a B word ends only that word's bytes", "=?SJIS?B?YQBi?=c", "ac"},
      {"a zero from an ISO-2022-JP pair ends the result", "\x1B$B0\x82", "\x88"},
  });
}

TEST(HeaderDecode, PrefixTableIsTheFixedOrder) {
  ASSERT_EQ(header::prefix_table.size(), 31u);
  for (std::size_t r = 0; r < 31; ++r)
    EXPECT_EQ(header::prefix_table[r].prefix, tegamix_test::reference_rows[r].prefix) << r;
}

// Lines built from pieces that stress the decoder: every prefix, prefixes
// cut short or misspelt, word ends, escape characters, base64 and bytes.
class LineMaker {
 public:
  explicit LineMaker(unsigned seed) : rng_(seed) {}

  std::string piece() {
    static const std::vector<std::string> fixed = {
        "?=",
        "?",
        "=",
        "%",
        "_",
        "*",
        " ",
        "=?",
        "*=",
        "''",
        "'ja'",
        "?B?",
        "?Q?",
        "=4",
        "=E3",
        "%E3",
        "%8",
        "=\x80",
        "\x1B$B",
        "\x1B(B",
        "\x1B(J",
        "\x1B$@",
        "$\"",
        "0!",
        "\xE3\x81\x82",
        "\x82\xA0",
        "44GC",
        "GyRCJCIbKEI=",
        "gqA=",
        "==",
        "YQBi",
        "\r\n",
        "=00",
        "%00",
    };
    switch (pick(6)) {
      case 0:
      case 1:
        return tegamix_test::reference_rows[pick(31)].prefix;
      case 2: {  // a prefix cut short or with one character changed
        std::string p = tegamix_test::reference_rows[pick(31)].prefix;
        if (pick(2)) return p.substr(0, pick(static_cast<unsigned>(p.size())));
        p[pick(static_cast<unsigned>(p.size()))] = "=?*'bBqQ-_"[pick(10)];
        return p;
      }
      case 3:
        return fixed[pick(static_cast<unsigned>(fixed.size()))];
      case 4: {
        static const char b64[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string s;
        for (unsigned i = pick(8); i > 0; --i) s += b64[pick(64)];
        return s;
      }
      default:
        return std::string(1, static_cast<char>(1 + pick(255)));
    }
  }

  std::string line(unsigned pieces) {
    std::string s;
    for (unsigned i = 0; i < pieces; ++i) s += piece();
    return s;
  }

  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
};

TEST(HeaderDecode, AgreesWithTheLiteralRuleOnRandomLines) {
  LineMaker maker(20240601);
  for (int i = 0; i < 20000; ++i) {
    const std::string line = maker.line(1 + maker.pick(40));
    ASSERT_EQ(decode(line), reference_header_decode(line)) << ::testing::PrintToString(line);
  }
}

// Lines where a naive decoder would rescan or copy the rest of the line for
// every word; the results must not change with the faster route.
TEST(HeaderDecode, AgreesWithTheLiteralRuleOnPathologicalLines) {
  std::vector<std::string> lines;
  std::string interleaved, descending, unended, all_q, near_misses;
  for (int round = 0; round < 8; ++round) {
    for (int r = 0; r < 31; ++r) {
      const std::string prefix = tegamix_test::reference_rows[r].prefix;
      interleaved += prefix + "gqA=_=41%42?= ";
      descending += std::string(tegamix_test::reference_rows[30 - r].prefix) + "x?=";
      unended += prefix + "=4";
      near_misses += prefix.substr(0, prefix.size() - 1) + "=?";
    }
  }
  for (int i = 0; i < 500; ++i) all_q += "=?UTF-8?Q?=E3=81=82?= ";
  lines = {interleaved,
           descending,
           unended,
           all_q,
           near_misses,
           near_misses + "=?ISO-2022-JP?B?" + jis_a_b64,
           std::string(5000, '=') + "=?SJIS?Q?x",
           std::string(3000, '*') + "*=UTF-8''%41"};
  for (const std::string& line : lines)
    EXPECT_EQ(decode(line), reference_header_decode(line)) << line.substr(0, 80);
}

TEST(HeaderDecode, AllocationFailureIsReported) {
  const long before = testing::outstanding_allocations();
  std::string line = "=?SJIS?B?gqA=?=";
  InputText text(line);
  std::vector<byte> out(line.size() + 1, 'x');
  testing::fail_allocation_after(0);
  const std::size_t length = header_decode(as_bytes(text.get()), line.size(), out.data());
  testing::fail_allocation_after(-1);
  EXPECT_EQ(length, failed);
  EXPECT_EQ(text.get()[0], '\0');
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(testing::outstanding_allocations(), before);
}

// Through the export: whichever allocation fails, the caller gets the empty
// string or the full result, the input is consumed and nothing leaks.
TEST(HeaderDecode, SubheaderUnderAllocationFailure) {
  const long before = testing::outstanding_allocations();
  const std::vector<std::string> lines = {"Subject: =?ISO-2022-JP?B?" + jis_a_b64 + "?=",
                                          "=?UTF-8?B?44GC?=", "=?SJIS?Q?=82=A0?=", "plain"};
  for (const std::string& line : lines) {
    const std::string expected = decode(line);
    bool failure_seen = false;
    for (long k = 0; k < 8; ++k) {
      InputText text(line);
      tegamix_test::OutputBuffer out(64);
      testing::fail_allocation_after(k);
      char* returned = subheader(text.get(), out.get());
      testing::fail_allocation_after(-1);
      EXPECT_EQ(returned, out.get());
      EXPECT_EQ(text.get()[0], '\0') << line << " k=" << k;
      EXPECT_TRUE(out.untouched_after_result());
      if (out.str().empty() && !expected.empty()) {
        failure_seen = true;
      } else {
        EXPECT_EQ(out.str(), expected) << line << " k=" << k;
      }
      EXPECT_EQ(testing::outstanding_allocations(), before);
    }
    EXPECT_TRUE(failure_seen) << line;  // at least the first allocation is one the call needs
  }
}

// Every member of the string-decoding family under the same test: whichever
// scratch allocation fails, the empty string or the full result, the first
// one always failing the call, and nothing leaks.
TEST(StringDecodingScratch, EveryMemberUnderAllocationFailure) {
  using Member = char* (*)(char*, char*);
  struct MemberCase {
    const char* name;
    Member call;
    std::string in;
    std::string out;
  };
  const std::vector<MemberCase> cases = {
      {"subjisoneline", [](char* t, char* o) { return subjisoneline(t, o); }, "\x1B$B$\"\x1B(B",
       shift_a},
      {"subjisquoted", [](char* t, char* o) { return subjisquoted(t, o); }, "=1B$B$\"=1B(B",
       shift_a},
      {"subutfquoted", [](char* t, char* o) { return subutfquoted(t, o); }, "=E3=81=82", shift_a},
      {"subutfbase64", [](char* t, char* o) { return subutfbase64(t, o); }, "44GC", shift_a},
      {"subbase64", [](char* t, char* o) { return subbase64(t, o); }, "YWJj", "abc"},
      {"subutf8bit", [](char* t, char* o) { return subutf8bit(t, o); }, "\xE3\x81\x82", shift_a},
      {"jis64_decode", [](char* t, char* o) { return jis64_decode(t, o); },
       "=?UTF-8?Q?=E3=81=82?=", shift_a},
  };
  const long before = testing::outstanding_allocations();
  for (const MemberCase& c : cases) {
    for (long k = 0; k < 8; ++k) {
      InputText text(c.in);
      tegamix_test::OutputBuffer out(16);
      testing::fail_allocation_after(k);
      EXPECT_EQ(c.call(text.get(), out.get()), out.get());
      testing::fail_allocation_after(-1);
      EXPECT_TRUE(out.untouched_after_result()) << c.name;
      // subutf8bit converts straight into a buffer with room and may need no
      // scratch at all; every other member needs its first block.
      if (k == 0 && c.name != std::string("subutf8bit")) {
        EXPECT_EQ(out.str(), "") << c.name;
      } else if (!out.str().empty()) {
        EXPECT_EQ(out.str(), c.out) << c.name << " k=" << k;
      }
      EXPECT_EQ(testing::outstanding_allocations(), before) << c.name << " k=" << k;
    }
    // With no failure the result is whole.
    InputText text(c.in);
    tegamix_test::OutputBuffer out(16);
    c.call(text.get(), out.get());
    EXPECT_EQ(out.str(), c.out) << c.name;
  }
}

}  // namespace
}  // namespace tegamix
