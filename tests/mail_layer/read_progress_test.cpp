// The readers of a message tell the owner of its bytes how far they have
// come: the MIME parser line by line, the base64 readers run by run, and
// the printer through both, so that a mapped file may give back the pages
// behind them.
#include "mail/core/read_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "mail/core/output.h"
#include "mail/mime/attachment.h"
#include "mail/mime/base64_groups.h"
#include "mail/mime/body_text.h"
#include "mail/mime/mime.h"
#include "mail/mime/printer.h"

namespace {

// Every place passed, in the order told, as offsets into `bytes`.
struct Recorder {
  std::string_view bytes;
  std::vector<std::size_t> passed;
  mail::ReadProgress progress() {
    return mail::ReadProgress(
        [](void* self, const char* p) {
          Recorder& r = *static_cast<Recorder*>(self);
          ASSERT_GE(p, r.bytes.data());
          ASSERT_LE(p, r.bytes.data() + r.bytes.size());
          r.passed.push_back(static_cast<std::size_t>(p - r.bytes.data()));
        },
        this);
  }
  std::size_t furthest() const {
    std::size_t m = 0;
    for (std::size_t at : passed) m = std::max(m, at);
    return m;
  }
};

const std::string message =
    "Subject: x\r\n"
    "Content-Type: multipart/mixed; boundary=b\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "5pys5paH\r\n"
    "--b\r\n"
    "Content-Type: application/octet-stream\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAwQF\r\n"
    "BgcICQ==\r\n"
    "--b--\r\n";

TEST(ReadProgress, TheParserTellsOfEveryLineItPasses) {
  Recorder r{message, {}};
  mail::parse_message(message, r.progress());
  // Line by line, in order, up to the start of the last line.
  ASSERT_FALSE(r.passed.empty());
  for (std::size_t i = 1; i < r.passed.size(); ++i) EXPECT_LE(r.passed[i - 1], r.passed[i]);
  EXPECT_EQ(r.furthest(), message.rfind("--b--"));
}

TEST(ReadProgress, TheBase64ReadersTellOfTheirRunsUpToTheEndOfTheData) {
  const mail::Part m = mail::parse_message(message);
  ASSERT_EQ(m.parts.size(), 2u);
  const mail::Part& text = m.parts[0];
  const mail::Part& file = m.parts[1];
  const std::size_t text_end = static_cast<std::size_t>(text.body.data() - message.data()) + 8;
  const std::size_t file_end =
      static_cast<std::size_t>(file.body.data() - message.data()) + file.body.find("==");
  const struct {
    const char* reader;
    std::size_t end;
    void (*read)(const mail::Part& text, const mail::Part& file, const mail::ReadProgress& p);
  } rows[] = {
      {"decode_text", text_end,
       [](const mail::Part& t, const mail::Part&, const mail::ReadProgress& p) {
         mail::TextProblems problems;
         EXPECT_EQ(mail::decode_text(t, problems, p), "本文");
       }},
      {"decoded_size", file_end,
       [](const mail::Part&, const mail::Part& f, const mail::ReadProgress& p) {
         EXPECT_EQ(mail::decoded_size(f, p), 10);
       }},
      {"base64_after_pad", file_end,
       [](const mail::Part&, const mail::Part& f, const mail::ReadProgress& p) {
         EXPECT_FALSE(mail::base64_after_pad(f.body, p));
       }},
  };
  for (const auto& row : rows) {
    Recorder r{message, {}};
    row.read(text, file, r.progress());
    EXPECT_EQ(r.furthest(), row.end) << row.reader;
  }
}

TEST(ReadProgress, ThePrinterPassesItOnToTheParserAndTheBodyReaders) {
  Recorder r{message, {}};
  mail::PrintOptions options;
  options.structure = true;
  std::FILE* listing = std::tmpfile();
  ASSERT_NE(listing, nullptr);
  mail::Output out(listing);
  mail::PrintReport report;
  mail::print_message(message, "m", options, out, report, r.progress());
  std::fclose(listing);
  // The parser's last line, then the body readers further back again.
  EXPECT_EQ(r.furthest(), message.rfind("--b--"));
  EXPECT_LT(r.passed.back(), message.rfind("--b--"));
}

}  // namespace
