// Mailboxes as the user writes them, and address lists as they go out: RFC
// 5322 display names as atoms, quoted strings or RFC 2047 words, one list
// folded within 76 columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field_reading.h"
#include "mail/compose/mailbox.h"
#include "mail/text/user_charset.h"

namespace mail {
namespace {

using testing::crlf_lines;
using testing::decoded_value;
using testing::unfolded;

// One table holds both outcomes, told apart by whether an address is expected. The refused cases
// cover a missing or doubled @, an empty side of it, a space, comma, control byte or non-ASCII
// character in the address, and unbalanced angle brackets. A line break is refused even after a
// complete mailbox, since in a header it could start a new field.
TEST(Address, ParsesWhatUsersWrite) {
  const struct {
    std::string text;
    std::string display, address;  // address empty: refused
  } cases[] = {
      {"alice@example.jp", "", "alice@example.jp"},
      {"  <alice@example.jp> ", "", "alice@example.jp"},
      {"佐藤 花子 <alice@example.jp>", "佐藤 花子", "alice@example.jp"},
      {"\"Sato, Hanako\" <alice@example.jp>", "Sato, Hanako", "alice@example.jp"},
      {"\"say \\\"hi\\\"\" <a@b.jp>", "say \"hi\"", "a@b.jp"},
      {"Taro<taro@example.jp>", "Taro", "taro@example.jp"},
      {"root@[127.0.0.1]", "", "root@[127.0.0.1]"},
      {"no-at-sign", "", ""},
      {"@example.jp", "", ""},
      {"alice@", "", ""},
      {"bad@@example.jp", "", ""},
      {"two words@example.jp", "", ""},
      {"a@b.jp>", "", ""},
      {"Name <a@b.jp", "", ""},
      {"Name <a@b.jp>\r\nBcc: x@y.jp", "", ""},
      {"Line\nbreak <a@b.jp>", "", ""},
      {"<a,b@c.jp>", "", ""},
      {"<佐藤@example.jp>", "", ""},
      {"<a@b\x01.jp>", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh for each case, so no display name or address is left over from the one before.
    Mailbox m;
    std::string why;
    const bool ok = parse_mailbox(c.text, m, why);
    EXPECT_EQ(ok, !c.address.empty());
    if (ok) {
      EXPECT_EQ(m.display, c.display);
      EXPECT_EQ(m.address, c.address);
    } else {
      // A refusal has to give a reason; its wording is left open.
      EXPECT_FALSE(why.empty());
    }
  }
}

// The display name in the form a mail of the given charset carries it.
WordText name_for(const Mailbox& m, bool iso2022jp) {
  // The bytes start empty for jis_form to fill, which fails on a character ISO-2022-JP lacks. 髙橋
  // therefore falls through to UTF-8 even when iso2022jp is true, as KnownFields expects.
  WordText t{{}, WordText::Charset::iso2022jp};
  if (iso2022jp && jis_form({m.display, UserCharset::utf8}, t.bytes)) return t;
  // Built from the display name again, so nothing a failed jis_form left in t is passed on.
  return {m.display, WordText::Charset::utf8};
}

std::string field_of(const std::vector<std::string>& texts, bool iso2022jp) {
  std::vector<Mailbox> boxes;
  std::vector<WordText> names;
  for (const std::string& t : texts) {
    Mailbox m;
    std::string why;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return a string.
    EXPECT_TRUE(parse_mailbox(t, m, why)) << t << ": " << why;
    boxes.push_back(m);
    // Pushed in step with boxes: the name at an index belongs to the mailbox at that index.
    names.push_back(name_for(m, iso2022jp));
  }
  return address_field("To", boxes, names);
}

// Whole fields are compared byte for byte. In ISO-2022-JP, テスト is six bytes between two three-byte
// escapes, 12 in all and so 16 base64 characters; in UTF-8 its 9 bytes give 12. An address without
// a display name still gets angle brackets.
TEST(Address, KnownFields) {
  const struct {
    std::vector<std::string> mailboxes;
    bool iso2022jp;
    std::string field;
  } cases[] = {
      {{"alice@example.jp"}, true, "To: <alice@example.jp>\r\n"},
      {{"Taro Yamada <taro@example.jp>"}, true, "To: Taro Yamada <taro@example.jp>\r\n"},
      {{"\"Sato, Hanako\" <alice@example.jp>"},
       true,
       "To: \"Sato, Hanako\" <alice@example.jp>\r\n"},
      {{"\"J. R. \\\"Bob\\\"\" <bob@example.jp>"},
       true,
       "To: \"J. R. \\\"Bob\\\"\" <bob@example.jp>\r\n"},
      {{"テスト <t@example.jp>"},
       true,
       "To: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= <t@example.jp>\r\n"},
      {{"テスト <t@example.jp>"}, false, "To: =?UTF-8?B?44OG44K544OI?= <t@example.jp>\r\n"},
      {{"髙橋 <t@example.jp>"}, true, "To: =?UTF-8?B?6auZ5qmL?= <t@example.jp>\r\n"},
      {{"a@example.jp", "b@example.jp"}, true, "To: <a@example.jp>, <b@example.jp>\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(field_of(c.mailboxes, c.iso2022jp), c.field);
}

TEST(Address, LongListsFoldBetweenMailboxes) {
  const std::vector<std::string> list = {
      "佐藤 花子 <hanako.sato@example.jp>",
      "Taro Yamada <taro.yamada@example.jp>",
      "\"Suzuki, Ichiro\" <ichiro@example.jp>",
      "髙橋 一郎 <takahashi@example.jp>",
      "plain@example.jp",
      "とても長い表示名を持つ受取人のひとりで名前がなかなか終わらない方 <long@example.jp>",
  };
  for (bool iso2022jp : {true, false}) {
    SCOPED_TRACE(iso2022jp ? "ISO-2022-JP" : "UTF-8");
    const std::string field = field_of(list, iso2022jp);
    for (const std::string& line : crlf_lines(field)) EXPECT_LE(line.size(), 76u) << line;
    // Read back: the same mailboxes, the names decoded.
    const std::string value = decoded_value(unfolded(field).substr(4));
    // Folds and the joins between encoded words must leave no trace in the value. The quoted name
    // keeps its quotes because of its comma.
    EXPECT_EQ(value,
              "佐藤 花子 <hanako.sato@example.jp>, Taro Yamada <taro.yamada@example.jp>, "
              "\"Suzuki, Ichiro\" <ichiro@example.jp>, 髙橋 一郎 <takahashi@example.jp>, "
              "<plain@example.jp>, "
              "とても長い表示名を持つ受取人のひとりで名前がなかなか終わらない方 <long@example.jp>");
    // Only the long name is cut; every other mailbox stays on one line.
    for (const char* whole : {"Taro Yamada <taro.yamada@example.jp>,",
                              "\"Suzuki, Ichiro\" <ichiro@example.jp>,", "<plain@example.jp>,"})
      EXPECT_NE(field.find(whole), std::string::npos) << whole;
  }
}

}  // namespace
}  // namespace mail
