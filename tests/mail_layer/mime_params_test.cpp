// Parameters as broken mail writes them: a quoted value ends at its closing
// quote, junk after it is left out with a defect, a quote left open ends at
// the next parameter; a name with no type before it; RFC 2231 boundaries;
// a byte-order mark before the header; nesting deeper than any stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mail/mime/header_text.h"
#include "mail/mime/mime.h"

namespace {

using std::string;

struct NameCase {
  const char* label;
  string field;  // a Content-Disposition or Content-Type line
  string name;
  bool defect;
};

TEST(BrokenParameters, ANameIsNeverParameterSyntax) {
  const NameCase cases[] = {
      {"closed", "Content-Disposition: attachment; filename=\"a.txt\"", "a.txt", false},
      {"no closing quote", "Content-Disposition: attachment; filename=\"a.txt", "a.txt", true},
      {"an extra closing quote", "Content-Disposition: attachment; filename=\"a.txt\"\"", "a.txt",
       true},
      {"a quote after a plain value", "Content-Disposition: attachment; filename=a.txt\"", "a.txt",
       true},
      {"junk after the quotes", "Content-Disposition: attachment; filename=\"a.txt\" junk; size=1",
       "a.txt", true},
      {"a folded field after the quotes",
       "Content-Type: text/plain; name=\"=?UTF-8?B?44OG44K544OILnR4dA==?=\"\r\n"
       " Content-Transfer-Encoding: 8bit",
       "テスト.txt", true},
      {"an open quote before the next parameter",
       "Content-Disposition: attachment; filename*0=\"a; filename*1=\"b.txt\"", "ab.txt", true},
      {"a ; inside quotes stays", "Content-Disposition: attachment; filename=\"a;b.txt\"",
       "a;b.txt", false},
      {"a name with no type before it",
       "Content-Type: name=\"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhCLnR4dA==?=\"", "テスト.txt", true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    const string raw = c.field + "\r\n\r\nx";
    const mail::Part m = mail::parse_message(raw);
    const mail::Param* p = m.file_name();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mail::decode_param(*p), c.name);
    EXPECT_EQ(!m.defects.empty(), c.defect);
  }
}

TEST(BrokenParameters, RfcTwoThousandTwoHundredThirtyOneBoundaries) {
  const struct {
    const char* label;
    string params;
    string boundary;
  } cases[] = {
      {"plain", "boundary=\"=_a\"", "=_a"},
      {"extended", "boundary*=us-ascii''X%59Z", "XYZ"},
      {"continued and extended", "boundary*0*=us-ascii''%3D_88; boundary*1*=24f3", "=_8824f3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const string raw = "Content-Type: multipart/mixed; " + c.params + "\r\n\r\n--" + c.boundary +
                       "\r\n\r\ninside\r\n--" + c.boundary + "--\r\n";
    const mail::Part m = mail::parse_message(raw);
    EXPECT_EQ(m.param_text("boundary"), c.boundary);
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].body, "inside");
    EXPECT_TRUE(m.defects.empty());
  }
  // The charset goes through the same reading.
  const mail::Part t = mail::parse_message("Content-Type: text/plain; charset*=''UTF%2D8\r\n\r\nx");
  EXPECT_EQ(t.charset(), "utf-8");
}

TEST(MessageStart, AByteOrderMarkIsSkipped) {
  const mail::Part m = mail::parse_message("\xEF\xBB\xBFSubject: s\r\n\r\nbody");
  ASSERT_NE(m.field("Subject"), nullptr);
  EXPECT_EQ(m.field("Subject")->value, "s");
  EXPECT_EQ(m.body, "body");
  EXPECT_EQ(m.defects.size(), 1u);
}

// Multiparts `levels` deep around one text, or messages in messages.
string nested(int levels, bool messages) {
  string head, tail;
  for (int i = levels - 1; i >= 0; --i) {
    // Appended piece by piece: GCC's -O3 misreads a chain of + here.
    const string n = std::to_string(i);
    tail.append("\r\n--b").append(n).append("--\r\n");
  }
  for (int i = 0; i < levels; ++i) {
    if (messages) {
      head.append("Content-Type: message/rfc822\r\n\r\n");
      continue;
    }
    const string n = std::to_string(i);
    head.append("Content-Type: multipart/mixed; boundary=\"b").append(n).append("\"\r\n\r\n--b");
    head.append(n).append("\r\n");
  }
  head.append("Content-Type: text/plain\r\n\r\ndeepest");
  if (!messages) head.append(tail);
  return head;
}

TEST(MessageNesting, DeeperThanAnyStackIsReadAndWalked) {
  for (int levels : {105, 1500}) {
    for (bool messages : {false, true}) {
      SCOPED_TRACE(std::to_string(levels) + (messages ? " messages" : " multiparts"));
      const string raw = nested(levels, messages);
      int deepest = 0;
      bool found = false;
      mail::walk(mail::parse_message(raw), [&](const mail::Part& p, int depth) {
        deepest = std::max(deepest, depth);
        if (p.body.starts_with("deepest")) found = true;
      });
      EXPECT_EQ(deepest, levels);
      EXPECT_TRUE(found);
    }
  }
}

}  // namespace
