// Header fields the user adds: what is taken, and what is refused because
// it would forge the message's structure or break its lines.
#include <gtest/gtest.h>

#include <string>

#include "mail/compose/user_field.h"

namespace mail {
namespace {

// Reserved names are refused in either case of letters, as Bcc and BCC show. A line break in the
// value is refused since the text after it would become a field of its own. A value may be empty,
// but a name may not, nor may it hold a blank or a character outside ASCII.
TEST(UserField, TheRule) {
  const struct {
    std::string text;
    bool ok;
    std::string name, value;
  } cases[] = {
      {"X-Priority: 1", true, "X-Priority", "1"},
      {"X-Note:   spaced", true, "X-Note", "spaced"},
      {"Organization: 株式会社テスト", true, "Organization", "株式会社テスト"},
      {"Keywords:", true, "Keywords", ""},
      {"X-Empty-Looking:value", true, "X-Empty-Looking", "value"},
      {"Sender: boss@example.jp", true, "Sender", "boss@example.jp"},
      {"Content-Type: text/html", false, "", ""},
      {"content-transfer-encoding: 8bit", false, "", ""},
      {"Content-Disposition: inline", false, "", ""},
      {"MIME-Version: 1.0", false, "", ""},
      {"Bcc: spy@example.jp", false, "", ""},
      {"BCC: spy@example.jp", false, "", ""},
      {"To: other@example.jp", false, "", ""},
      {"Subject: twice", false, "", ""},
      {"Message-ID: <x@y>", false, "", ""},
      {"Date: now", false, "", ""},
      {"X-Evil: a\r\nBcc: spy@example.jp", false, "", ""},
      {"X-Evil: a\nb", false, "", ""},
      {"X-Tab: a\tb", false, "", ""},
      {"No colon here", false, "", ""},
      {": no name", false, "", ""},
      {"Two Words: x", false, "", ""},
      {"名前: x", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both outputs are fresh for each row, so a reason left by an earlier refusal cannot satisfy
    // the check below.
    UserField f;
    std::string why;
    EXPECT_EQ(parse_user_field(c.text, f, why), c.ok);
    if (c.ok) {
      EXPECT_EQ(f.name, c.name);
      EXPECT_EQ(f.value, c.value);
    } else {
      // A refusal must come with a reason for the user, but its wording is not fixed here.
      EXPECT_FALSE(why.empty());
    }
  }
}

}  // namespace
}  // namespace mail
