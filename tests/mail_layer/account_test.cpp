// The accounts file: sections, prefixed keys, and the faults it is refused for.
#include <gtest/gtest.h>

#include "mail/net/account.h"

namespace {

// Mixes what the parser has to accept: LF and CR LF endings, both comment signs, a blank line, an
// indented key, and spaces around a value, which are trimmed.
constexpr const char* sample =
    "# mail accounts\n"
    "[home]\n"
    "host = mail.example.net\n"
    "\n"
    "[work]\r\n"
    "from = 佐藤 花子 <hanako@example.jp>\r\n"
    "user = hanako@example.jp\n"
    "  password-command =  pass show mail/work  \n"
    "; the submission server\n"
    "smtp-host = smtp.example.jp\n"
    "host = imap.example.jp\n"
    "imap-tls = yes\n";

// The six values are the keys of [work] as written, prefixes included; comments and [home] add
// none. The second parse reuses the same Account, so the empty user at the end also shows that the
// values of [work] are gone.
TEST(Account, ReadsItsSectionOnly) {
  mail::Account a;
  std::string error;
  ASSERT_TRUE(mail::parse_account(sample, "work", a, error)) << error;
  EXPECT_EQ(a.get("smtp", "from"), "佐藤 花子 <hanako@example.jp>");
  EXPECT_EQ(a.get("imap", "password-command"), "pass show mail/work");
  EXPECT_EQ(a.values.size(), 6u);
  ASSERT_TRUE(mail::parse_account(sample, "home", a, error)) << error;
  EXPECT_EQ(a.get("smtp", "host"), "mail.example.net");
  EXPECT_EQ(a.get("smtp", "user"), "");
}

// get looks for the key with the protocol's prefix, then for the plain one. pop3 has no host of
// its own and gets the plain imap.example.jp; smtp finds neither smtp-tls nor tls and gets an
// empty string, not the value of imap-tls.
TEST(Account, APrefixedKeyWinsForItsProtocol) {
  mail::Account a;
  std::string error;
  ASSERT_TRUE(mail::parse_account(sample, "work", a, error)) << error;
  EXPECT_EQ(a.get("smtp", "host"), "smtp.example.jp");
  EXPECT_EQ(a.get("imap", "host"), "imap.example.jp");
  EXPECT_EQ(a.get("pop3", "host"), "imap.example.jp");
  EXPECT_EQ(a.get("imap", "tls"), "yes");
  EXPECT_EQ(a.get("smtp", "tls"), "");
}

// The three bytes stand before the [ of the first line, which must still be read as a section
// name.
TEST(Account, ByteOrderMarkIsNoPartOfTheText) {
  mail::Account a;
  std::string error;
  ASSERT_TRUE(mail::parse_account("\xEF\xBB\xBF[a]\nuser = x\n", "a", a, error)) << error;
  EXPECT_EQ(a.get("smtp", "user"), "x");
}

// The whole file is checked, so a misspelt key in [other] is refused even when [work] is asked
// for. A repeated key or section is reported at its second place. A missing account belongs to no
// line and gets no number.
TEST(Account, FaultsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[a]\nuser = x\n", "there is no account [work]"},
      {"[work]\nusr = x\n", "line 2: no such setting: usr"},
      {"[work]\nsmtp-usr = x\n", "line 2: no such setting: smtp-usr"},
      {"[other]\npasword = x\n", "line 2: no such setting: pasword"},
      {"[work]\nuser x\n", "line 2: neither [NAME] nor KEY = VALUE"},
      {"[work\n", "line 1: a section name without its closing ]"},
      {"[work]\nuser = a\nuser = b\n", "line 3: user is set twice"},
      {"[work]\n[work]\n", "line 2: the account work is there twice"},
  };
  for (const Case& c : cases) {
    mail::Account a;
    std::string error;
    EXPECT_FALSE(mail::parse_account(c.text, "work", a, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
