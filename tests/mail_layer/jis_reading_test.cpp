// ISO-2022-JP as the mail layer reads it: line ends return to ASCII, only
// pairs of 0x21-0x7E are characters in two-byte mode, escapes are honoured
// whatever stands before them, 7-bit ISO-2022-JP is known without a label,
// and au's pictogram rows come out at au's Shift_JIS codes.
#include <gtest/gtest.h>

#include <string>

#include "mail/text/japanese_text.h"
#include "mail/text/text_charset.h"

namespace {

using std::string;

struct JisCase {
  const char* label;
  string jis;
  string utf8;
  std::size_t line_ends, not_characters, unmapped;
};

TEST(JisReading, NothingIsInventedAtLineEndsOrFromEightBitBytes) {
  const JisCase cases[] = {
      {"a closed line", "\x1B$B$3$s\x1B(B\r\n", "こん\r\n", 0, 0, 0},
      {"CR LF in two-byte mode", "\x1B$B$3$s\r\nabc", "こん\r\nabc", 1, 0, 0},
      {"LF in two-byte mode", "\x1B$B$3$s\nabc", "こん\nabc", 1, 0, 0},
      {"the next line opens again", "\x1B$B$3$s\n\x1B$B$K\x1B(B", "こん\nに", 1, 0, 0},
      {"a line end in katakana mode", "\x1B(I12\nab", "ｱｲ\nab", 1, 0, 0},
      {"an 8-bit pair after 山", "\x1B$B;3\x94\x33\x1B(Bx", "山\xEF\xBF\xBD\xEF\xBF\xBDx", 0, 2, 0},
      {"an 8-bit byte before ESC ( B", "\x1B$B;3\x80\x1B(Babc",
       "山\xEF\xBF\xBD"
       "abc",
       0, 1, 0},
      {"0x80 0x21", "\x1B$B\x80!\x1B(B", "\xEF\xBF\xBD\xEF\xBF\xBD", 0, 2, 0},
      {"a lone byte before the end", "\x1B$B$3$", "こ\xEF\xBF\xBD", 0, 1, 0},
      {"8-bit bytes in ASCII mode",
       "a\xE9"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       0, 1, 0},
      {"NEC row 13", "\x1B$B-!\x1B(B", "①", 0, 0, 0},
      {"NEC-selected rows", "\x1B$B|r\x1B(B", "ⅱ", 0, 0, 0},
      {"au's pictogram rows, at au's codes", "\x1B$BuA\x1B(B", "\xEE\x92\x88", 0, 0, 0},
      {"rows no one uses", "\x1B$B~!\x1B(B", "\xEF\xBF\xBD", 0, 0, 1},
      {"JIS X 0201 Roman is ASCII here", "\x1B(Jab\x1B(B", "ab", 0, 0, 0},
  };
  for (const JisCase& c : cases) {
    SCOPED_TRACE(c.label);
    mail::JisProblems p;
    EXPECT_EQ(mail::jis_to_utf8(c.jis, &p), c.utf8);
    EXPECT_EQ(p.line_ends, c.line_ends);
    EXPECT_EQ(p.not_characters, c.not_characters);
    EXPECT_EQ(p.unmapped, c.unmapped);
  }
}

TEST(JisReading, SevenBitJisIsKnownWithoutItsLabel) {
  for (const char* label : {"", "us-ascii", "US-ASCII", "no-such-charset"}) {
    SCOPED_TRACE(label);
    const mail::TextCharset t = mail::text_to_utf8("\x1B$B$3$s\x1B(B", label);
    EXPECT_EQ(t.utf8, "こん");
    EXPECT_EQ(t.guessed, "ISO-2022-JP");
    EXPECT_FALSE(t.unknown);
  }
  // An escape that is no ISO-2022-JP leaves plain text plain.
  EXPECT_EQ(mail::text_to_utf8("a\x1B[1mb", "").utf8, "a\x1B[1mb");
  EXPECT_EQ(mail::text_to_utf8("a\x1B[1mb", "").guessed, "");
}

TEST(JisReading, LineEndsAreReportedThroughTheLabel) {
  const mail::TextCharset t = mail::text_to_utf8("\x1B$B$3$s\r\n$s", "ISO-2022-JP");
  EXPECT_EQ(t.utf8, "こん\r\n$s");
  EXPECT_EQ(t.line_ends, 1u);
}

}  // namespace
