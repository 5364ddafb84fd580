// mailto: URLs read into addresses, subject, body and other fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/compose/mailto_url.h"

namespace {

using List = std::vector<std::string>;

struct Case {
  const char* url;
  List to, cc, bcc;
  const char* subject;  // nullptr: none given
  const char* body;
};

// The first cases are the examples of RFC 6068; then what Japanese mail
// needs, and the edges of the syntax.
const Case cases[] = {
    {"mailto:chris@example.com", {"chris@example.com"}, {}, {}, nullptr, nullptr},
    {"mailto:infobot@example.com?subject=current-issue",
     {"infobot@example.com"},
     {},
     {},
     "current-issue",
     nullptr},
    {"mailto:infobot@example.com?body=send%20current-issue",
     {"infobot@example.com"},
     {},
     {},
     nullptr,
     "send current-issue"},
    {"mailto:infobot@example.com?body=send%20current-issue%0D%0Asend%20index",
     {"infobot@example.com"},
     {},
     {},
     nullptr,
     "send current-issue\r\nsend index"},
    {"mailto:joe@example.com?cc=bob@example.com&body=hello",
     {"joe@example.com"},
     {"bob@example.com"},
     {},
     nullptr,
     "hello"},
    {"mailto:?to=joe@example.com&cc=bob@example.com&body=hello",
     {"joe@example.com"},
     {"bob@example.com"},
     {},
     nullptr,
     "hello"},
    {"mailto:gorby%25kremvax@example.com", {"gorby%kremvax@example.com"}, {}, {}, nullptr, nullptr},
    {"mailto:%22not%40me%22@example.org", {"\"not@me\"@example.org"}, {}, {}, nullptr, nullptr},
    {"mailto:user@example.org?subject=caf%C3%A9", {"user@example.org"}, {}, {}, "café", nullptr},
    // 件名 and a Japanese body, percent-encoded UTF-8.
    {"mailto:bob@example.jp?subject=%E4%BB%B6%E5%90%8D&cc=carol@example.jp,dan@example.jp",
     {"bob@example.jp"},
     {"carol@example.jp", "dan@example.jp"},
     {},
     "件名",
     nullptr},
    {"mailto:bob@example.jp?body=%E3%81%93%E3%82%93%E3%81%AB%E3%81%A1%E3%81%AF%0A",
     {"bob@example.jp"},
     {},
     {},
     nullptr,
     "こんにちは\n"},
    // Raw UTF-8, as typed into a shell.
    {"mailto:bob@example.jp?subject=件名", {"bob@example.jp"}, {}, {}, "件名", nullptr},
    // Several recipients, "+" kept, names in any case, a bcc, empty pairs.
    {"mailto:a@example.jp,%20b@example.jp?TO=c@example.jp&Bcc=d@example.jp&&subject=1+1",
     {"a@example.jp", "b@example.jp", "c@example.jp"},
     {},
     {"d@example.jp"},
     "1+1",
     nullptr},
    // A comma inside a quoted local part splits nothing.
    {"mailto:%22a,b%22@example.jp", {"\"a,b\"@example.jp"}, {}, {}, nullptr, nullptr},
    {"MAILTO:x@example.jp?subject=", {"x@example.jp"}, {}, {}, "", nullptr},
};

TEST(MailtoUrl, ReadsAddressesSubjectAndBody) {
  for (const Case& c : cases) {
    mail::MailtoUrl m;
    std::string error;
    ASSERT_TRUE(mail::parse_mailto(c.url, m, error)) << c.url << ": " << error;
    EXPECT_EQ(m.to, c.to) << c.url;
    EXPECT_EQ(m.cc, c.cc) << c.url;
    EXPECT_EQ(m.bcc, c.bcc) << c.url;
    EXPECT_EQ(m.subject.has_value(), c.subject != nullptr) << c.url;
    EXPECT_EQ(m.subject.value_or("(none)"), c.subject ? c.subject : "(none)") << c.url;
    EXPECT_EQ(m.body.has_value(), c.body != nullptr) << c.url;
    EXPECT_EQ(m.body.value_or("(none)"), c.body ? c.body : "(none)") << c.url;
    EXPECT_TRUE(m.fields.empty()) << c.url;
  }
}

TEST(MailtoUrl, KeepsOtherFieldsInOrder) {
  mail::MailtoUrl m;
  std::string error;
  ASSERT_TRUE(mail::parse_mailto(
      "mailto:list@example.org?In-Reply-To=%3C3469A91.D10AF4C@example.com%3E&keywords=a", m, error))
      << error;
  ASSERT_EQ(m.fields.size(), 2u);
  EXPECT_EQ(m.fields[0].first, "in-reply-to");
  EXPECT_EQ(m.fields[0].second, "<3469A91.D10AF4C@example.com>");
  EXPECT_EQ(m.fields[1].first, "keywords");
}

TEST(MailtoUrl, RefusesWhatCannotBeRead) {
  const char* bad[] = {
      "bob@example.jp",                                              // no scheme
      "mailto:bob@example.jp?subject=%E4%BB",                        // UTF-8 cut short
      "mailto:bob@example.jp?subject=%FF",                           // no UTF-8
      "mailto:bob@example.jp?subject=%4",                            // an escape cut short
      "mailto:bob@example.jp?subject=%G0",                           // not hex
      "mailto:bob@example.jp?subject=a%0D%0ABcc:%20eve@example.jp",  // a field smuggled in
      "mailto:bob@example.jp%0A",                                    // a line end in an address
      "mailto:bob@example.jp?x-note=a%00b",                          // a NUL in a field
      "mailto:bob@example.jp?subject=a&subject=b",
      "mailto:bob@example.jp?body=a&body=b",
  };
  for (const char* url : bad) {
    mail::MailtoUrl m;
    std::string error;
    EXPECT_FALSE(mail::parse_mailto(url, m, error)) << url;
    EXPECT_FALSE(error.empty()) << url;
  }
}

}  // namespace
