// The printer in process: what decode shows of a message, the warnings it
// tells, and what it counts, for each kind of message it meets.
#include "mail/mime/printer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "memory_store.h"
#include "scripted_server.h"

namespace {

// Prints one message per table row into memory and checks the text, the diagnostics and the counts
// together. A row gives the message and the charset of the terminal, then what is wanted back. A
// null printed skips the exact comparison and leaves the checks for control bytes, while an empty
// told demands that nothing was said. The rows are parameters of a single test, so each one runs
// and is named in failures by itself.
struct Case {
  const char* name;
  const char* message;
  mail::UserCharset terminal;
  const char* printed;  // exactly
  const char* told;     // a part of what the diagnostics were told ("" for nothing)
  int problems;
};

// Sizes shown are those of the decoded data: JVBERi0= is 8 characters with one pad, so 5 bytes,
// and the hidden text is three bytes and its line end, so 4.
const Case cases[] = {
    {"iso-2022-jp header and text",
     "From: a@example.jp\nSubject: =?ISO-2022-JP?B?GyRCJEYkOSRIGyhC?=\n"
     "Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$B$F$9$H\x1b(B\n",
     mail::UserCharset::utf8, "=== m\nFrom: a@example.jp\nSubject: てすと\n\nてすと\n", "", 0},
    {"the same in code page 932",
     "From: a@example.jp\nSubject: =?ISO-2022-JP?B?GyRCJEYkOSRIGyhC?=\n\nhello\n",
     mail::UserCharset::cp932,
     "=== m\nFrom: a@example.jp\nSubject: \x82\xc4\x82\xb7\x82\xc6\n\nhello\n", "", 0},
    {"an attachment is a line, not its bytes",
     "From: a@example.jp\nSubject: two\nMIME-Version: 1.0\n"
     "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
     "Content-Type: text/plain; charset=utf-8\n\nbody\n--b\n"
     "Content-Type: application/pdf; name=\"=?UTF-8?B?6KaL56mN5pu4LnBkZg==?=\"\n"
     "Content-Transfer-Encoding: base64\n\nJVBERi0=\n--b--\n",
     mail::UserCharset::utf8,
     "=== m\nFrom: a@example.jp\nSubject: two\n\nbody\n[attachment 1: 見積書.pdf (application/pdf, "
     "5 bytes)]\n",
     "", 0},
    {"8-bit text of a charset nobody knows is hidden, and said",
     "From: a@example.jp\nSubject: x\nContent-Type: text/plain; "
     "charset=x-unknown-8bit\n\n\xe9t\xe9\n",
     mail::UserCharset::utf8,
     "=== m\nFrom: a@example.jp\nSubject: x\n\n[text in x-unknown-8bit, 4 bytes, not shown]\n",
     "is not supported", 1},
    {"a terminal escape in the text is not obeyed",
     "Subject: x\n\nbefore\x1b]0;owned\x07"
     "after\n",
     mail::UserCharset::utf8, nullptr, "", 0},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Printer : public testing::TestWithParam<Case> {};

TEST_P(Printer, ShowsTellsAndCounts) {
  const Case& c = GetParam();
  const std::string message = c.message;
  memory::Printed printed;
  scripted::Told told;
  mail::PrintOptions options;
  options.terminal.text = c.terminal;
  options.diagnostics = &told;
  mail::PrintReport report;
  // "m" is the name that comes back in the "=== m" line at the head of the rows' expected text.
  mail::print_message(message, "m", options, printed.out, report);
  const std::string text = printed.text();
  if (c.printed) {
    EXPECT_EQ(text, c.printed) << c.name;
  }
  // Checked for every row, since ESC also comes in with ISO-2022-JP text, where decoding has to
  // use it up.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << c.name;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << c.name;
  if (*c.told) {
    EXPECT_NE(told.text.find(c.told), std::string::npos) << told.text;
  } else {
    // The stricter half: a message that prints well must not cause a diagnostic either.
    EXPECT_EQ(told.text, "") << c.name;
  }
  EXPECT_EQ(report.problems, c.problems) << c.name;
  EXPECT_EQ(report.messages, 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Messages, Printer, testing::ValuesIn(cases));

}  // namespace
