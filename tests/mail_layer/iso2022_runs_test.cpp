// ISO-2022-JP-2 and -3: ISO-2022-JP's own runs through the library on every
// platform, the other sets through the platform's converter or, where it
// lacks them, kept as they came and counted.
#include "mail/text/iso2022_runs.h"

#include <gtest/gtest.h>

#include "mail/core/platform.h"
#include "mail/text/text_charset.h"

namespace {

bool posix() { return mail::platform::path_separator() == '/'; }

TEST(Iso2022Runs, ISO2022JPsOwnSetsReadAlikeEverywhere) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"\x1B$B%7%9%F%`It\x1B(B \x1B$B%F%9%H\x1B(B", "システム部 テスト"},
      // JIS X 0201 Roman as the library reads it: its ASCII bytes.
      {"\x1B$@F|K\\\x1B(J\\~\x1B(B", "日本\\~"},
      {"\x1B(I1\x1B(B", "ｱ"},
      {"\x1B&@\x1B$B4A;z\x1B(B", "漢字"},
      {"no escape at all", "no escape at all"},
  };
  for (const auto& c : cases) {
    const mail::Iso2022Text t = mail::iso2022_runs_to_utf8(c.bytes);
    EXPECT_EQ(t.utf8, c.text) << c.bytes;
    EXPECT_EQ(t.unread, 0u) << c.bytes;
    EXPECT_EQ(t.invalid, 0u) << c.bytes;
  }
}

TEST(Iso2022Runs, OtherSetsConvertedOrKeptAndCounted) {
  const struct {
    std::string_view bytes;
    std::string_view before, run, after;  // `run` as it came, or as `converted`
    std::string_view converted;
  } cases[] = {
      {"\x1B$B$H\x1B$(D0!\x1B$B$H\x1B(B", "と", "\x1B$(D0!", "と", "丂"},  // JIS X 0212
      {"a\x1B$(CGQ19>n\x1B(Bz", "a", "\x1B$(CGQ19>n", "z", "한국어"},      // KS C 5601
      {"\x1B$A::WV\x1B(B", "", "\x1B$A::WV", "", "汉字"},                  // GB 2312
      {"\x1B$(D+1\x1B(B", "", "\x1B$(D+1", "", "é"},                       // as Python writes é
      {"caf\x1B.A\x1BNi!", "caf", "\x1B.A\x1BNi", "!", "é"},               // ISO-8859-1 in G2
      {"\x1B$(O.#\x1B(B", "", "\x1B$(O.#", "", "㐂"},                      // JIS X 0213
  };
  for (const auto& c : cases) {
    const mail::Iso2022Text t = mail::iso2022_runs_to_utf8(c.bytes);
    const std::string converted =
        std::string(c.before) + std::string(c.converted) + std::string(c.after);
    const std::string kept = std::string(c.before) + std::string(c.run) + std::string(c.after);
    if (posix() || t.unread == 0) {
      // glibc has every one of these sets.
      EXPECT_EQ(t.utf8, converted) << c.bytes;
      EXPECT_EQ(t.unread, 0u) << c.bytes;
    } else {
      EXPECT_EQ(t.utf8, kept) << c.bytes;
      EXPECT_EQ(t.unread, 1u) << c.bytes;
    }
  }
}

TEST(Iso2022Runs, LabelsAndJIS0212InPlainISO2022JP) {
  for (const char* label : {"ISO-2022-JP-2", "iso-2022-jp-3", "csISO2022JP2"}) {
    const mail::TextCharset t = mail::text_to_utf8("\x1B$B%F%9%H\x1B(B", label);
    EXPECT_FALSE(t.unknown) << label;
    EXPECT_EQ(t.utf8, "テスト") << label;
  }
  const mail::TextCharset t = mail::text_to_utf8("\x1B$B$H\x1B$(D0!\x1B(B", "iso-2022-jp");
  EXPECT_EQ(t.utf8, t.unread ? "と\x1B$(D0!" : "と丂");
  EXPECT_TRUE(mail::designates_beyond_jis("\x1B$(D0!"));
  EXPECT_FALSE(mail::designates_beyond_jis("\x1B$B$H\x1B(J\x1B(I\x1B(B"));
}

}  // namespace
