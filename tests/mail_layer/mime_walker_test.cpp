// The MIME walker, a table of cases per rule of multipart bodies
// (RFC 2046): boundary lines, the line end that belongs to the boundary,
// nesting, what lies outside the parts, and bodies that end in a soft
// break. Expected values are Python's email (policy.default) payloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/mime/body_text.h"
#include "mail/mime/mime.h"

namespace {

using std::string;

// The leaves of a message in document order, as type ":" raw body.
std::vector<string> leaves(const string& raw) {
  std::vector<string> out;
  mail::walk(mail::parse_message(raw), [&](const mail::Part& p, int) {
    if (!p.container) out.push_back(p.type + ":" + std::string(p.body));
  });
  return out;
}

struct Case {
  const char* label;
  string raw;
  std::vector<string> leaves;
};

const string head = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";

TEST(MultipartBodies, SplitAtBoundaryLines) {
  const Case cases[] = {
      {"two parts",
       head + "--b\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--\r\n",
       {"text/plain:one", "text/plain:two"}},
      {"preamble and epilogue are no part",
       head + "pre\r\n--b\r\n\r\none\r\n--b--\r\npost\r\n",
       {"text/plain:one"}},
      {"the line end before a boundary belongs to it",
       head + "--b\r\n\r\none\r\n\r\n--b--\r\n",
       {"text/plain:one\r\n"}},
      {"LF line ends",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\none\n--b--\n",
       {"text/plain:one"}},
      {"blanks after a boundary", head + "--b \t\r\n\r\none\r\n--b-- \r\n", {"text/plain:one"}},
      {"a longer line is no boundary", head + "--b\r\n\r\n--bx\r\n--b--\r\n", {"text/plain:--bx"}},
      {"the part's own header",
       head + "--b\r\nContent-Type: text/html\r\n\r\n<p>\r\n--b--\r\n",
       {"text/html:<p>"}},
      {"no header: text/plain", head + "--b\r\n\r\nx\r\n--b--\r\n", {"text/plain:x"}},
      {"nested multiparts",
       head + "--b\r\nContent-Type: multipart/alternative; boundary=c\r\n\r\n--c\r\n\r\nin\r\n"
              "--c--\r\n--b\r\n\r\nout\r\n--b--\r\n",
       {"text/plain:in", "text/plain:out"}},
      {"an enclosing boundary ends an unclosed inner multipart",
       head + "--b\r\nContent-Type: multipart/alternative; boundary=c\r\n\r\n--c\r\n\r\nin\r\n"
              "--b\r\n\r\nout\r\n--b--\r\n",
       {"text/plain:in", "text/plain:out"}},
      {"an attached message",
       head + "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: s\r\n\r\ninner\r\n--b--\r\n",
       {"text/plain:inner"}},
      {"a digest's parts are messages",
       "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\n\r\nSubject: "
       "s\r\n\r\nm\r\n--b--\r\n",
       {"text/plain:m"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(leaves(c.raw), c.leaves);
  }
}

TEST(MultipartBodies, AQuotedPrintablePartEndsAtItsSoftBreak) {
  // The line end before the boundary goes with the boundary, so the part
  // ends in "=": a soft break, and nothing more.
  const string raw = head +
                     "--b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nab=41w=\r\n--b\r\n"
                     "Content-Type: text/plain; charset=UTF-8\r\n"
                     "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                     "=E3=83=86=E3=82=B9=E3=83=88 ok=\r\n--b--\r\n";
  const mail::Part m = mail::parse_message(raw);
  ASSERT_EQ(m.parts.size(), 2u);
  EXPECT_EQ(mail::content_bytes(m.parts[0]), "abAw");
  mail::TextProblems problems;
  EXPECT_EQ(mail::decode_text(m.parts[1], problems), "テスト ok");
}

TEST(MultipartBodies, Base64TextAcrossAnyLineBreaks) {
  const mail::Part m = mail::parse_message(
      "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "5pys5p\r\naH44Gn\r\n44GZ\r\n");
  mail::TextProblems problems;
  EXPECT_EQ(mail::decode_text(m, problems), "本文です");
}

TEST(MultipartBodies, AZeroByteNeverEndsAText) {
  const mail::Part m = mail::parse_message(
      "Content-Transfer-Encoding: base64\r\n\r\nd2UgaGF2ZQBiaW5hcnkgc3R1ZmY=\r\n");
  mail::TextProblems problems;
  EXPECT_EQ(mail::decode_text(m, problems), string("we have\0binary stuff", 20));
  EXPECT_TRUE(problems.zero_bytes);
}

}  // namespace
