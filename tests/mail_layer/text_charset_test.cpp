// Text in a part's charset to UTF-8: the Japanese charsets through the
// library, the others through the platform's converter under their MIME
// names and aliases, and 8-bit text under a label that cannot hold it.
// Expected values are Python's codecs of the same names.
#include "mail/text/text_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "mail/text/charset_convert.h"
#include "mail/text/japanese_text.h"

namespace {

using std::string;

// The conversion tables below share this row: label only names the row in a failure report, while
// charset is what the converter is given. The byte fields are std::string so that a row can hold
// zero bytes. Such a row must give its length, since a plain literal ends at its first zero.
struct Case {
  const char* label;
  const char* charset;
  string bytes;
  string utf8;
};

// Each row names a charset that fits its bytes, so the text must come out under that label,
// neither reported unknown nor guessed. The UTF-16 rows pass explicit lengths: "Gr" in UTF-16BE
// starts with a zero byte, and without the 4 it would be an empty string.
TEST(TextCharsets, EveryCharsetThePlatformKnows) {
  const Case cases[] = {
      {"ISO-2022-JP", "iso-2022-jp", "\x1B$B$3$s$K$A$O\x1B(B", "こんにちは"},
      {"ISO-2022-JP with katakana in ESC ( I", "ISO-2022-JP",
       "(=\x1B(I_\x1B$B&X\x1B(I_\x1B(B)\x1B(II\x1B(B", "(=ﾟωﾟ)ﾉ"},
      {"Shift_JIS", "Shift_JIS", "\x83\x65\x83\x58\x83\x67", "テスト"},
      {"x-sjis", "x-sjis", "\x83\x65", "テ"},
      {"cp932 with NEC rows", "cp932", "\x87\x40", "①"},
      {"windows-31j", "Windows-31J", "\x82\xa0", "あ"},
      {"UTF-8 kept whole", "utf-8", "\xF0\x9F\x98\x80 \xED\x95\x9C", "😀 한"},
      {"utf8", "utf8", "\xC3\xA9", "é"},
      {"US-ASCII", "us-ascii", "plain", "plain"},
      {"ISO-8859-1", "ISO-8859-1", "caf\xE9", "café"},
      {"latin1", "latin1", "\xFC", "ü"},
      {"windows-1252", "windows-1252", "\x80 \x93q\x94", "€ “q”"},
      {"windows-1251", "windows-1251", "\xCF\xF0\xE8", "При"},
      {"KOI8-R", "koi8-r", "\xF0\xD2\xC9", "При"},
      {"EUC-KR", "euc-kr", "\xC7\xD1\xB1\xB9", "한국"},
      {"ks_c_5601-1987", "ks_c_5601-1987", "\xC7\xD1", "한"},
      {"Big5", "big5", "\xA4\xA4\xA4\xE5", "中文"},
      {"GB2312", "gb2312", "\xD6\xD0\xCE\xC4", "中文"},
      {"UTF-16LE", "utf-16le", string("G\0r\0\xFC\0", 6), "Grü"},
      {"UTF-16BE", "UTF-16BE", string("\0G\0r", 4), "Gr"},
      {"UTF-7", "utf-7", "Hi +Jjo-", "Hi ☺"},
      {"EUC-JP", "euc-jp", "\xC6\xFC\xCB\xDC", "日本"},
      {"a quoted label", "\"UTF-8\"", "\xC3\xA9", "é"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const mail::TextCharset t = mail::text_to_utf8(c.bytes, c.charset);
    EXPECT_FALSE(t.unknown);
    EXPECT_EQ(t.utf8, c.utf8);
    // Correct text is not enough: a guess that happened to give the same characters would still
    // fail here.
    EXPECT_EQ(t.guessed, "");
  }
}

// ISO-2022-JP is a 7-bit encoding, so bytes of 0x80 and above contradict that label and the
// charset has to be worked out from the bytes.
TEST(TextCharsets, EightBitTextUnderALabelThatCannotHoldIt) {
  const Case cases[] = {
      {"EUC-JP labelled ISO-2022-JP", "iso-2022-jp", "\xC6\xFC\xCB\xDC\xB8\xEC", "日本語"},
      {"Shift_JIS labelled ISO-2022-JP", "ISO-2022-JP", "\x93\xfa\x96\x7b", "日本"},
      {"UTF-8 labelled ISO-2022-JP", "iso-2022-jp", "\xE6\x97\xA5", "日"},
      {"EUC-JP without a label", "", "\xA4\xA2", "あ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const mail::TextCharset t = mail::text_to_utf8(c.bytes, c.charset);
    EXPECT_EQ(t.utf8, c.utf8);
    // Only the presence of a guess is checked. Which charset was guessed shows in the decoded
    // text, as another choice would give other characters.
    EXPECT_NE(t.guessed, "");
  }
  // UTF-8 in text labelled US-ASCII, or in none, is read as UTF-8 quietly.
  const mail::TextCharset ascii = mail::text_to_utf8("M\xC3\xBCller", "us-ascii");
  EXPECT_EQ(ascii.utf8, "Müller");
  EXPECT_EQ(ascii.guessed, "");
  // Bytes that fit no guess are replacement characters, counted.
  const mail::TextCharset bad = mail::text_to_utf8("a\x80z", "");
  // The one bad byte 0x80 becomes U+FFFD, three bytes in UTF-8, and its neighbours a and z
  // survive.
  EXPECT_EQ(bad.utf8, "a\xEF\xBF\xBDz");
  EXPECT_EQ(bad.invalid, 1u);
  const mail::TextCharset jis = mail::text_to_utf8("\x1B$B$\"\x1B(B\x80", "iso-2022-jp");
  // Here the escape sequence makes the text real ISO-2022-JP, so the stray 0x80 after it counts as
  // one invalid byte and does not set off a guess.
  EXPECT_EQ(jis.invalid, 1u);
  EXPECT_EQ(jis.guessed, "");
}

// The sample text needs a byte of 0x80 or above, because 7-bit text is shown even under an unknown
// label. converter_name returns null for a name it does not know, so the two lookups that are
// dereferenced at once must succeed or the test crashes instead of failing.
TEST(TextCharsets, OnlyWhatNoConverterKnowsIsUnknown) {
  EXPECT_TRUE(mail::text_to_utf8("\xC1x", "x-no-such-charset").unknown);
  EXPECT_EQ(mail::converter_name("ks_c_5601-1987")->code_page, 949u);
  // Blanks and quotes around the name are dropped before the lookup.
  EXPECT_EQ(mail::converter_name(" \"ISO-8859-1\" ")->code_page, 28591u);
  EXPECT_EQ(mail::converter_name("x-no-such-charset"), nullptr);
}

// The samples differ in their byte ranges. E6 97 A5 is a well-formed UTF-8 sequence. In C6 FC CB
// DC each byte lies in A1 to FE, as EUC-JP pairs require, but FC cannot continue a UTF-8
// character. The 7B in 93 FA 96 7B is a valid Shift_JIS second byte and too low for an EUC-JP one.
TEST(TextCharsets, JapaneseGuesses) {
  EXPECT_EQ(mail::guess_japanese("\xE6\x97\xA5"), mail::JapaneseGuess::utf8);
  EXPECT_EQ(mail::guess_japanese("\xC6\xFC\xCB\xDC"), mail::JapaneseGuess::euc_jp);
  EXPECT_EQ(mail::guess_japanese("\x93\xfa\x96\x7b"), mail::JapaneseGuess::sjis);
  EXPECT_EQ(mail::guess_japanese("\x80\x80\x80"), mail::JapaneseGuess::none);
}

// The lengths count the zeros. The first input is 10 bytes: a, the zero, and eight for the escapes
// and one kana. Its result is 5: a, the zero and three bytes of UTF-8. A conversion that stopped
// at a zero as at the end of a C string would lose the rest.
TEST(TextCharsets, ZeroBytesKept) {
  EXPECT_EQ(mail::jis_to_utf8(string("a\0\x1B$B$\"\x1B(B", 10)), string("a\0あ", 5));
  EXPECT_EQ(mail::sjis_to_utf8(string("\x82\xa0\0b", 4)), string("あ\0b", 5));
}

}  // namespace

namespace {

// Labels reach the converter as mails spell them, so underscores, an x- prefix, escaped inner
// quotes, a repeated charset= and a trailing comment must all lead to the same converter as the
// plain name.
TEST(TextCharsets, LabelsSpeltAnyWay) {
  const Case cases[] = {
      {"koi8_r", "koi8_r", "\xF0\xD2\xC9", "При"},
      {"x-gbk", "x-gbk", "\xD6\xD0", "中"},
      {"quoted twice", "\"\\\"us-ascii\\\"\"", "plain", "plain"},
      {"charset= inside the value", "charset=us-ascii", "plain", "plain"},
      {"ISO_8859-1", "ISO_8859-1", "\xE9", "é"},
      {"an IANA alias", "csISOLatin1", "\xE9", "é"},
      {"a comment after the label", "iso-8859-1 (Latin)", "\xE9", "é"},
      {"x-euc-jp", "x-euc-jp", "\xC6\xFC", "日"},
      {"X-SJIS", "X-SJIS", "\x83\x65", "テ"},
      {"Shift-JIS", "Shift-JIS", "\x83\x65", "テ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const mail::TextCharset t = mail::text_to_utf8(c.bytes, c.charset);
    EXPECT_FALSE(t.unknown);
    EXPECT_EQ(t.utf8, c.utf8);
  }
  // 7-bit text is shown whatever its label says; 8-bit text of an unknown
  // label is not.
  const mail::TextCharset seven = mail::text_to_utf8("plain words", "UNKNOWN");
  EXPECT_EQ(seven.utf8, "plain words");
  // ascii_shown marks text passed through without a converter, which keeps this case apart from
  // both a known charset and an unknown one.
  EXPECT_TRUE(seven.ascii_shown);
  EXPECT_FALSE(seven.unknown);
  EXPECT_TRUE(mail::text_to_utf8("\xE9", "UNKNOWN").unknown);
}

// A bad code must not shift the pairing of the bytes after it. In the second row A9 A1 is
// unassigned and gives two replacement characters, one per byte, and reading resumes at A4 A4.
// Resuming one byte off would pair A1 with A4 and garble the rest.
TEST(TextCharsets, NothingAfterAnUnmappableCharacterIsCorrupted) {
  const Case cases[] = {
      {"EUC-JP with NEC row 13", "euc-jp", "\xAD\xA1\xA4\xA2\xA4\xA4\xA4\xA6", "①あいう"},
      {"an unassigned EUC-JP code", "euc-jp", "\xA4\xA2\xA9\xA1\xA4\xA4\xA4\xA6",
       "あ\xEF\xBF\xBD\xEF\xBF\xBDいう"},
      {"a user-defined EUC-JP code", "euc-jp", "\xF5\xA1", "\xEE\x80\x80"},
      {"katakana and a stray byte", "euc-jp", "\x8E\xB1\xA0x", "ｱ\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(mail::text_to_utf8(c.bytes, c.charset).utf8, c.utf8);
  }
}

// A run of base64 starts at "+" and ends at the first character outside the base64 alphabet. A
// dash there is swallowed, while a comma is kept as text. 2D3eAA holds the units D83D DE00, which
// join to U+1F600; 2D0 holds D83D alone, which becomes one replacement character.
TEST(TextCharsets, UtfSevenRunsEndAtTheirFirstOtherCharacter) {
  const Case cases[] = {
      {"a comma", "utf-7", "A+ZeVnLA, b", "A日本, b"},
      {"a dash absorbed", "utf-7", "+ZeVnLA-x", "日本x"},
      {"+- is +", "utf-7", "1 +- 1", "1 + 1"},
      {"a surrogate pair", "utf-7", "+2D3eAA-", "😀"},
      {"a lone surrogate", "utf-7", "+2D0-x", "\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(mail::text_to_utf8(c.bytes, c.charset).utf8, c.utf8);
  }
}

}  // namespace
