// Which texts a mail in ISO-2022-JP can carry, and the UTF-8 form of the
// others: the JIS X 0208 rows against code page 932's extensions.
#include <gtest/gtest.h>

#include <string>

#include "mail/text/user_charset.h"

namespace mail {
namespace {

// The bytes are in the row's charset, but outside is a Unicode code point in either case, so both
// charsets can be held to the same answer. In each row carried is true exactly when outside is 0.
struct JisCase {
  const char* what;
  std::string bytes;
  UserCharset charset;
  bool carried;      // ISO-2022-JP can carry it
  char32_t outside;  // the first character it cannot, 0 for none
};

// Both wave dashes, U+301C and U+FF5E, are carried because they stand for the same JIS character.
// Some literals are split since a hex escape takes in every hex digit after it: "\x9C3" would be
// one escape too large for a char. Malformed or unassigned bytes are reported as U+FFFD.
const JisCase jis_cases[] = {
    {"ASCII", "Hello, world ~\\", UserCharset::utf8, true, 0},
    {"kana and kanji", "テスト漢字", UserCharset::utf8, true, 0},
    {"half-width katakana (sent full-width)", "ｶﾞｲﾄﾞ", UserCharset::utf8, true, 0},
    {"wave dash as JIS maps it",
     "1\xE3\x80\x9C"
     "3",
     UserCharset::utf8, true, 0},
    {"wave dash as code page 932 maps it",
     "1\xEF\xBD\x9E"
     "3",
     UserCharset::utf8, true, 0},
    {"row 2 symbol", "∵", UserCharset::utf8, true, 0},
    {"row 84 additions", "凜熙", UserCharset::utf8, true, 0},
    {"IBM extension", "髙橋", UserCharset::utf8, false, 0x9AD9},
    {"NEC row 13", "No.①", UserCharset::utf8, false, 0x2460},
    {"small roman numeral", "ⅰ", UserCharset::utf8, false, 0x2170},
    {"yen sign (best-fit to a backslash)",
     "\xC2\xA5"
     "100",
     UserCharset::utf8, false, 0xA5},
    {"no-break space (cleaned to a space)",
     "a\xC2\xA0"
     "b",
     UserCharset::utf8, false, 0xA0},
    {"outside the BMP", "\xF0\xA0\xAE\xB7", UserCharset::utf8, false, 0x20BB7},
    {"Latin with accent", "café", UserCharset::utf8, false, 0xE9},
    {"invalid UTF-8", "a\xC3", UserCharset::utf8, false, 0xFFFD},
    {"code page 932 kanji", "\x88\x9F\x88\xA0", UserCharset::cp932, true, 0},
    {"code page 932 middle dot", "\x81\x45", UserCharset::cp932, true, 0},
    {"code page 932 half-width", "\xB6\xDE", UserCharset::cp932, true, 0},
    {"code page 932 IBM extension", "\x8D\x82\xFB\xFC", UserCharset::cp932, false, 0x9AD9},
    {"code page 932 NEC-selected IBM", "\xED\x40", UserCharset::cp932, false, 0x7E8A},
    {"code page 932 NEC row 13", "\x87\x40", UserCharset::cp932, false, 0x2460},
    {"code page 932 user-defined", "\xF0\x40", UserCharset::cp932, false, 0xE000},
    {"code page 932 unassigned pair", "\x85\x40", UserCharset::cp932, false, 0xFFFD},
    {"code page 932 lead without trail", "a\x81", UserCharset::cp932, false, 0xFFFD},
    {"code page 932 unused byte", "\xA0", UserCharset::cp932, false, 0xFFFD},
};

// Two functions answer the same question, one with yes or no and one with the offending character,
// and must not drift apart. The first of several characters matters: in 8D 82 FB FC the leading
// kanji is carried, so the answer is the second, U+9AD9.
TEST(TextCharset, WhatIso2022JpCarries) {
  for (const JisCase& c : jis_cases) {
    SCOPED_TRACE(c.what);
    std::string sjis;
    EXPECT_EQ(jis_form({c.bytes, c.charset}, sjis), c.carried);
    EXPECT_EQ(first_outside_jis({c.bytes, c.charset}), c.outside);
  }
}

// The carried form is Shift_JIS for either input charset. The second call reuses the string and
// must leave only its own text there, so jis_form replaces the contents and does not append.
TEST(TextCharset, CarriedTextKeepsEveryCharacter) {
  std::string sjis;
  ASSERT_TRUE(jis_form({"テスト", UserCharset::utf8}, sjis));
  EXPECT_EQ(sjis, "\x83\x65\x83\x58\x83\x67");
  ASSERT_TRUE(jis_form({"\x83\x65\x83\x58", UserCharset::cp932}, sjis));
  EXPECT_EQ(sjis, "\x83\x65\x83\x58");
}

// The utf8 field counts only where whole is true.
struct Utf8Case {
  const char* what;
  std::string bytes;
  UserCharset charset;
  bool whole;
  std::string utf8;
};

const Utf8Case utf8_cases[] = {
    {"UTF-8 as it is", "髙橋", UserCharset::utf8, true, "髙橋"},
    {"IBM extension from code page 932", "\xFB\xFC\x8B\xB4", UserCharset::cp932, true, "髙橋"},
    {"NEC row 13 from code page 932", "\x87\x40", UserCharset::cp932, true, "①"},
    {"middle dot from code page 932", "\x81\x45", UserCharset::cp932, true, "・"},
    {"unassigned pair: not whole", "\x85\x40", UserCharset::cp932, false, ""},
    {"lone lead: not whole", "\x82", UserCharset::cp932, false, ""},
};

// Extensions that ISO-2022-JP cannot carry, such as FB FC and 87 40, do have a UTF-8 form. Only
// bytes that stand for no character make the conversion fail.
TEST(TextCharset, Utf8Forms) {
  for (const Utf8Case& c : utf8_cases) {
    SCOPED_TRACE(c.what);
    std::string utf8;
    EXPECT_EQ(utf8_form({c.bytes, c.charset}, utf8), c.whole);
    // After a failure the contents of utf8 are left open, so callers must look at the result
    // first.
    if (c.whole) {
      EXPECT_EQ(utf8, c.utf8);
    }
  }
}

// The rows sit on both sides of the limits: F4 8F BF BF is the last code point and F4 90 80 80 is
// one past it. Overlong forms and surrogates are refused although their bytes have the right
// pattern. The byte order mark is split from "BOM" because B is a hex digit and would join the
// escape.
TEST(TextCharset, ValidUtf8) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"日本語", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE6\x97", false},          // cut short
      {"\x83\x65\x83\x58", false},  // Shift_JIS
      {"\xEF\xBB\xBF"
       "BOM",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.bytes), c.valid) << c.bytes;
}

// The number is padded to at least four hex digits, so 0x41 gives U+0041, and longer values such
// as 0x20BB7 keep all five.
TEST(TextCharset, CodePointNames) {
  EXPECT_EQ(code_point_name(0x9AD9), "U+9AD9");
  EXPECT_EQ(code_point_name(0x41), "U+0041");
  EXPECT_EQ(code_point_name(0x20BB7), "U+20BB7");
}

}  // namespace
}  // namespace mail
