// Header values to UTF-8, a table of cases per rule: encoded words
// (RFC 2047), parameter values (RFC 2231, with their quotes, extended and
// continued), raw 8-bit text, and what a terminal must never see. Expected
// values are Python's email (policy.default) where it reads the case
// right, else the rule.
#include "mail/mime/header_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/mime/mime.h"
#include "mail/text/visible_text.h"

namespace {

using std::string;

struct Case {
  const char* label;
  string in;
  string out;
};

TEST(EncodedWords, DecodeToUtf8Whole) {
  const Case cases[] = {
      {"plain text", "Saying Hello", "Saying Hello"},
      {"Q, ISO-8859-1", "=?ISO-8859-1?Q?Andr=E9?= Pirard", "André Pirard"},
      {"B, UTF-8, an emoji", "=?UTF-8?B?8J+YgA==?=", "😀"},
      {"lower-case letters", "=?utf-8?b?w6k=?= =?utf-8?q?=C3=BC?=", "éü"},
      {"the blanks between adjacent words go", "=?UTF-8?Q?a?= \t =?UTF-8?Q?b?=", "ab"},
      {"blanks beside text stay", "x =?UTF-8?Q?a?= y", "x a y"},
      {"_ is a space in Q", "=?UTF-8?Q?a_b?=", "a b"},
      {"a character split between two words", "=?UTF-8?B?4oI=?= =?UTF-8?B?rA==?=", "€"},
      {"ISO-2022-JP", "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "テスト"},
      {"ISO-2022-JP katakana in ESC ( I", "=?ISO-2022-JP?B?GyhJMTIzGyhC?=", "ｱｲｳ"},
      {"Shift_JIS", "=?Shift_JIS?B?g2WDWINn?=", "テスト"},
      {"EUC-KR", "=?EUC-KR?Q?=C7=D1=B1=B9?=", "한국"},
      {"windows-1251", "=?windows-1251?B?z/Do4uXy?=", "Привет"},
      {"an RFC 2231 language in a word", "=?UTF-8*en?Q?hi?=", "hi"},
      {"Hangul and accents kept whole",
       "=?UTF-8?B?7ZWc6rWt7Ja0IMOcbsOvY8O2ZMOp?=", "한국어 Ünïcödé"},
      {"raw UTF-8 text",
       "jd\xC3\xB6"
       "e@m\xC3\xA4"
       "chine.example",
       "jdöe@mächine.example"},
      {"raw ISO-2022-JP text", "\x1B$B$\"\x1B(B", "あ"},
      {"a broken word stays as written", "=?UTF-8?Q?a=4?=", "=?UTF-8?Q?a=4?="},
      {"a word in a charset nobody knows shows its ASCII", "=?NONE?B?VEVTVA==?=", "TEST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(mail::decode_header(c.in), c.out);
  }
}

TEST(EncodedWords, ReportWhatCouldNotBeRead) {
  mail::HeaderProblems unknown;
  mail::decode_header("=?x-none?Q?a?=", &unknown);
  EXPECT_TRUE(unknown.unknown);
  mail::HeaderProblems guessed;
  EXPECT_EQ(mail::decode_header("\xA4\xA2\xA4\xA4", &guessed), "あい");  // EUC-JP
  EXPECT_EQ(guessed.guessed, "EUC-JP");
  mail::HeaderProblems zero;
  mail::decode_header("=?UTF-8?Q?a=00b?=", &zero);
  EXPECT_TRUE(zero.zero_bytes);
}

TEST(HeaderValues, ReachTheTerminalHarmless) {
  const Case cases[] = {
      {"a line end in a word becomes a space",
       mail::decode_header("=?UTF-8?Q?one=0D=0AFrom:_forged?="), "one From: forged"},
      {"each line end one space", mail::decode_header("=?UTF-8?Q?a=0Ab=0Dc?="), "a b c"},
      {"an escape sequence shown", mail::decode_header("=?UTF-8?B?G10wO3QHG1sySg==?="),
       "^[]0;t^G^[[2J"},
      {"DEL and C1 controls shown", mail::decode_header("=?UTF-8?Q?a=7Fb=C2=9Bc?="), "a^?b<9B>c"},
      {"tabs stay", "a\tb", "a\tb"},
      {"zero bytes shown", mail::decode_header("=?UTF-8?Q?a=00b?="), "a^@b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(mail::visible_field(c.in), c.out);
  }
  EXPECT_EQ(mail::visible_text("line\r\nnext\x1B[2J"), "line\r\nnext^[[2J");
}

// The name of a Content-Disposition, decoded.
string file_name(const string& disposition) {
  const string raw = "Content-Disposition: " + disposition + "\r\n\r\n";
  const mail::Part m = mail::parse_message(raw);
  const mail::Param* p = m.file_name();
  return p ? mail::decode_param(*p) : string("(none)");
}

TEST(ParameterValues, ReadWithTheirQuotes) {
  const Case cases[] = {
      {"quoted", "attachment; filename=\"a b.txt\"", "a b.txt"},
      {"quoted pair", "attachment; filename=\"a\\\"b\"", "a\"b"},
      {"extended", "attachment; filename*=UTF-8''%E3%83%86%E3%82%B9%E3%83%88.txt", "テスト.txt"},
      {"extended, quoted", "attachment; filename*=\"UTF-8''%E3%83%86%E3%82%B9%E3%83%88.txt\"",
       "テスト.txt"},
      {"extended, quoted, with a language",
       "attachment; filename*=\"Shift_JIS'ja'%83e%83X%83g.txt\"", "テスト.txt"},
      {"extended, quoted, no charset", "attachment; filename*=\"abc.txt\"", "abc.txt"},
      {"extended, ISO-8859-1", "attachment; filename*=iso-8859-1''caf%E9.pdf", "café.pdf"},
      {"continued, extended", "attachment; filename*0*=UTF-8''%E3%83%86; filename*1*=%E3%82%B9.txt",
       "テス.txt"},
      {"continued, quoted pieces",
       "attachment; filename*0*=\"UTF-8''%E3%81%82\"; filename*1=\"b c.txt\"", "あb c.txt"},
      {"continued out of order", "attachment; filename*1=\"b\"; filename*0=\"a\"", "ab"},
      {"an encoded word in quotes", "attachment; filename=\"=?UTF-8?B?7ZWc6rWt7Ja0LnR4dA==?=\"",
       "한국어.txt"},
      {"a stray % kept", "attachment; filename*=UTF-8''100%.txt", "100%.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(file_name(c.in), c.out);
  }
}

}  // namespace

namespace {

struct RawCase {
  const char* label;
  string value;
  std::vector<string> charsets;  // of the message's texts
  string out;
  bool guessed;     // read in a charset that was named or guessed
  std::size_t raw;  // bytes shown as <XX>
};

TEST(RawHeaderBytes, ReadInWhatTheMessageSaysOrShownAsThey) {
  const RawCase cases[] = {
      {"Latin-1, the text ISO-8859-1", "H\xE5vard", {"iso-8859-1"}, "Håvard", true, 0},
      {"Latin-1, no charset named", "H\xE5vard", {}, "H<E5>vard", false, 1},
      {"no ASCII letter swallowed", "L\xFCtkebohle", {}, "L<FC>tkebohle", false, 1},
      {"nor one before a blank", "S\xE3o Paulo", {}, "S<E3>o Paulo", false, 1},
      {"Shift_JIS after ASCII letters", "PC\x83\x65\x83\x58\x83\x67", {}, "PCテスト", true, 0},
      {"EUC-KR, the text EUC-KR", "\xC7\xD1\xB1\xB9", {"euc-kr"}, "한국", true, 0},
      {"a word's charset first", "=?EUC-KR?Q?=C7=D1?= \xB1\xB9", {}, "한 국", true, 0},
      {"UTF-8 before a named charset", "caf\xC3\xA9", {"iso-8859-1"}, "café", false, 0},
      {"Shift_JIS that reads cleanly", "\x83\x65\x83\x58\x83\x67", {}, "テスト", true, 0},
      {"EUC-JP that reads cleanly", "\xC6\xFC\xCB\xDC", {}, "日本", true, 0},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.label);
    mail::HeaderProblems p;
    EXPECT_EQ(mail::decode_header(c.value, &p, &c.charsets), c.out);
    EXPECT_EQ(!p.guessed.empty(), c.guessed);
    EXPECT_EQ(p.raw_bytes, c.raw);
  }
}

TEST(EncodedWords, APieceSplitByAFoldIsJoined) {
  const Case cases[] = {
      {"B split", "=?UTF-8?B?44OG44K5 44OI?=", "テスト"},
      {"split twice", "=?UTF-8?B?44OG \t44K5 44OI?= x", "テスト x"},
      {"Q split", "=?UTF-8?Q?caf =C3=A9?=", "café"},
      {"not when the rest starts a word of its own",
       "=?UTF-8?B?44OG =?UTF-8?B?44K5?=", "=?UTF-8?B?44OG ス"},
      {"not without an end", "=?UTF-8?B?44OG more text", "=?UTF-8?B?44OG more text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(mail::decode_header(c.in), c.out);
  }
}

}  // namespace
