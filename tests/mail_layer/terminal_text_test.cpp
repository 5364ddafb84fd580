// Text turned between the user's charsets: UTF-8 and code page 932, a
// character without a place there shown as "?" and said to be lost, never
// as a look-alike.
#include "mail/text/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mail::UserCharset;

TEST(TerminalText, RecodedBetweenTheUsersCharsets) {
  const struct {
    const char* what;
    std::string text;
    UserCharset from, to;
    std::string want;
    bool lost;
  } rows[] = {
      {"UTF-8 stays", "受信箱 ä \x01", UserCharset::utf8, UserCharset::utf8, "受信箱 ä \x01",
       false},
      {"code page 932 stays", "\x8E\xF3\xFF", UserCharset::cp932, UserCharset::cp932,
       "\x8E\xF3\xFF", false},
      {"kana and kanji", "あ受信箱", UserCharset::utf8, UserCharset::cp932,
       "\x82\xA0\x8E\xF3\x90\x4D\x94\xA0", false},
      {"the wave dash in its code page 932 form", "\xE3\x80\x9C", UserCharset::utf8,
       UserCharset::cp932, "\x81\x60", false},
      {"an IBM extension", "髙", UserCharset::utf8, UserCharset::cp932, "\xFB\xFC", false},
      {"no look-alike for a", "ä", UserCharset::utf8, UserCharset::cp932, "?", true},
      {"an emoji among kana", "あ\xF0\x9F\x98\x80い", UserCharset::utf8, UserCharset::cp932,
       "\x82\xA0?\x82\xA2", true},
      {"code page 932 to UTF-8", "\x82\xA0\xFB\xFC", UserCharset::cp932, UserCharset::utf8, "あ髙",
       false},
  };
  for (const auto& row : rows) {
    bool lost = false;
    EXPECT_EQ(mail::recode(row.text, row.from, row.to, &lost), row.want) << row.what;
    EXPECT_EQ(lost, row.lost) << row.what;
  }
}

}  // namespace
