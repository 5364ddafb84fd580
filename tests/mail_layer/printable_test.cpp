// Server text shown on the terminal: nothing in it that a terminal obeys,
// C1 controls included, whether spelt in UTF-8 or as the lone byte.
#include "mail/text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, ShowsControlsAndBytesThatAreNoUtf8AsQuestionMarks) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain words", "plain words"},
      {"tab\there\r\n", "tab?here??"},
      {"\x1b]0;title\x07", "?]0;title?"},
      {"a\x9b"
       "31mred",
       "a?31mred"},  // the lone byte 0x9B (CSI)
      {"a\xc2\x9b"
       "31mred",
       "a?31mred"},                      // U+009B spelt in UTF-8
      {"\xc2\x85next", "?next"},         // U+0085, NEL
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // U+00A0 is no control
      {"\xe5\x8f\x97\xe4\xbf\xa1\xe7\xae\xb1", "\xe5\x8f\x97\xe4\xbf\xa1\xe7\xae\xb1"},  // 受信箱
      {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},                                        // U+1F600
      {"\xc0\xaf", "??"},       // an overlong "/"
      {"\xed\xa0\x80", "???"},  // a surrogate
      {"\xe5\x8f", "??"},       // cut short
      {"\xff\xfe", "??"},
      {"\x7f", "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(mail::printable(c.in), c.out) << c.in;
}

}  // namespace
