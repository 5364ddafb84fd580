// RFC 2047 encoded words in unstructured fields: the words' form and length,
// whole characters in every word, folding within 76 columns, and the text
// read back whole.
#include <gtest/gtest.h>

#include <string>

#include "field_reading.h"
#include "mail/compose/header_field.h"
#include "mail/text/user_charset.h"

namespace mail {
namespace {

using testing::crlf_lines;
using testing::decoded_value;
using testing::unfolded;
using testing::words_of;

// Builds Subject fields from ISO-2022-JP or UTF-8 text and reads them back with a decoder. jis()
// and utf8() make the input, and jis() also checks that the charset can hold the text. The tests
// compare short fields exactly, then check long ones line by line and word by word before
// comparing the decoded whole, so a split inside a character is caught even if the joined text
// would read well. The last two test the word splitter and the test for plain text by themselves.
WordText jis(std::string_view utf8) {
  WordText t{{}, WordText::Charset::iso2022jp};
  EXPECT_TRUE(jis_form({utf8, UserCharset::utf8}, t.bytes)) << utf8;
  return t;
}
WordText utf8(std::string_view text) { return {std::string(text), WordText::Charset::utf8}; }

// The second row by numbers: three kana are 6 bytes, with an escape of 3 bytes on either side 12,
// which makes 16 characters of base64. The frame around them adds 18 more.
TEST(Rfc2047, KnownFields) {
  const struct {
    WordText text;
    std::string field;
  } cases[] = {
      {utf8("Hello world"), "Subject: Hello world\r\n"},
      {jis("テスト"), "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n"},
      {utf8("髙橋"), "Subject: =?UTF-8?B?6auZ5qmL?=\r\n"},
      // ASCII that a reader would take for a word is encoded itself.
      {utf8("=?x?q?y?="), "Subject: =?UTF-8?B?PT94P3E/eT89?=\r\n"},
      {utf8(""), "Subject: \r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(unstructured_field("Subject", c.text), c.field);
}

struct Case {
  const char* what;
  WordText text;
  // Not always the input: half-width kana come back as full-width, each with its sound mark joined
  // to it, so ｶﾞ is read as ガ. The pair must therefore not be torn apart where a word ends.
  std::string want;  // what a reader gets back, UTF-8
};

std::string repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(Rfc2047, FoldedWordsReadBackWhole) {
  const std::string long_subject =
      "【テスト】来週の打ち合わせ　長い件名を折り返して送る練習です。資料は前日までに";
  const Case cases[] = {
      {"a long Japanese subject", jis(long_subject), long_subject},
      {"mixed ASCII and Japanese", jis("Re: 会議の件 (2) について"), "Re: 会議の件 (2) について"},
      {"half-width kana with sound marks at every split", jis(repeat("ｶﾞ", 60)), repeat("ガ", 60)},
      {"UTF-8 with an IBM extension", utf8(repeat("髙橋さん、", 20)), repeat("髙橋さん、", 20)},
      {"UTF-8 outside the BMP", utf8(repeat("\xF0\xA0\xAE\xB7野家", 30)),
       repeat("\xF0\xA0\xAE\xB7野家", 30)},
      {"long ASCII folds at its spaces", utf8(repeat("word ", 60) + "end"),
       repeat("word ", 60) + "end"},
      {"ASCII with double spaces", utf8("a  b   c"), "a  b   c"},
      {"runs of spaces where the line folds", utf8(repeat("abcdefghij  ", 20)),
       repeat("abcdefghij  ", 20)},
      {"leading spaces", utf8("  lead"), "  lead"},
      {"an ASCII run too long for a line", utf8(std::string(950, 'x')), std::string(950, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string field = unstructured_field("Subject", c.text);
    ASSERT_GE(field.size(), 2u);
    EXPECT_EQ(field.substr(field.size() - 2), "\r\n");
    const std::vector<std::string> lines = crlf_lines(field);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      // The lines come without their CR LF, so 76 counts the visible characters, the field name
      // and the leading space of a fold among them.
      EXPECT_LE(line.size(), 76u) << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
      EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "a line of spaces only";
      // A line ends in a space only where the text itself does.
      if (i + 1 < lines.size() && !line.empty() && line.back() == ' ')
        ADD_FAILURE() << "a fold after a space: " << line;
    }
    for (const std::string& w : words_of(field)) {
      // 75 is the limit of RFC 2047 for a word. In ISO-2022-JP the frame takes 18, which leaves 56
      // characters of base64, or 42 bytes; less 6 for the two escapes that is 18 kanji at most.
      EXPECT_LE(w.size(), 75u) << w;
      // Each word stands alone: whole characters, back in ASCII at its end.
      const std::string alone = decoded_value(w);
      EXPECT_TRUE(valid_utf8(alone)) << w;
      if (c.text.charset == WordText::Charset::iso2022jp) {
        // "=?ISO-2022-JP?B?" is 16 characters and "?=" is 2, so this cuts out the base64 alone.
        const std::string bytes = lib::bdecode(w.substr(16, w.size() - 18));
        // The last escape has to be the one back to ASCII with nothing after it, as the next word
        // starts in ASCII again. A word without any escape is ASCII throughout and passes.
        const std::size_t last_escape = bytes.rfind('\x1B');
        EXPECT_TRUE(last_escape == std::string::npos || bytes.substr(last_escape) == "\x1B(B") << w;
      }
    }
    const std::string value = unfolded(field).substr(std::string("Subject: ").size());
    EXPECT_EQ(decoded_value(value), c.want);
  }
}

TEST(Rfc2047, WordsAloneFitTheirRoom) {
  const WordText text = jis("これは単語の長さを確かめるための少し長めの日本語の文です");
  // The first word gets less room than the others, as it would behind a field name: 40 characters
  // against 60.
  const std::vector<std::string> words = encoded_words(text, 40, 60);
  // With more than two words, both limits are put to use; a text that fitted in one word would
  // prove nothing about the second.
  ASSERT_GT(words.size(), 2u);
  EXPECT_LE(words[0].size(), 40u);
  for (std::size_t i = 1; i < words.size(); ++i) EXPECT_LE(words[i].size(), 60u);
  std::string all;
  for (const std::string& w : words) all += decoded_value(w);
  EXPECT_EQ(all, "これは単語の長さを確かめるための少し長めの日本語の文です");
}

TEST(Rfc2047, PlainText) {
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {"Meeting on Monday", true},
      {"", true},
      {"a=?b", false},
      {"tab\there", false},
      {"caf\xC3\xA9", false},
      {std::string(901, 'a'), false},
      {std::string(900, 'a') + " " + std::string(900, 'b'), true},
  };
  // The length limit is on a run without spaces, not on the text: 901 letters in a row are
  // refused, while two runs of 900 with a space between them pass, since a line can fold there.
  for (const auto& c : cases) EXPECT_EQ(plain_field_text(c.text), c.plain) << c.text.substr(0, 20);
}

}  // namespace
}  // namespace mail
