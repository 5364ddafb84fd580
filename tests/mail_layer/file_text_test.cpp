// The text of a file the user wrote: UTF-8 with or without a byte order
// mark, else code page 932, whatever the platform.
#include "mail/core/file_text.h"

#include <gtest/gtest.h>

namespace {

TEST(UserFileText, UTF8WithOrWithoutAMarkAndCodePage932) {
  const struct {
    const char* what;
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"ASCII", "user = a@example.jp\n", "user = a@example.jp\n"},
      {"UTF-8", "from = アリス 山田 <a@example.jp>\n", "from = アリス 山田 <a@example.jp>\n"},
      {"UTF-8 after a mark",
       "\xEF\xBB\xBF"
       "from = 사진 🍣\n",
       "from = 사진 🍣\n"},
      {"only the mark", "\xEF\xBB\xBF", ""},
      {"code page 932", "from = \x83\x41\x83\x8A\x83\x58 \x8E\x52\x93\x63\n",
       "from = アリス 山田\n"},
      {"code page 932's extensions", "\xFB\xFC\x8B\xB4", "髙橋"},
      // A mark is UTF-8's even when bytes after it are not.
      {"a mark, then a broken byte",
       "\xEF\xBB\xBF"
       "a\x82",
       "a\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(mail::user_file_text(c.bytes), c.text) << c.what;
}

}  // namespace
