// Message sources: mbox files split as mail programs write them, Maildirs
// in name order, files mapped rather than read, their pages given back
// behind the reader without a byte changing.
#include "mail/store/source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes mailboxes into a temporary folder and compares what for_each_message hands to its
// callback with the expected bytes. TempDir owns the folder for the length of one test, and
// messages gathers the callback's views into strings. The large-file test calls for_each_message
// directly, because it must report progress while the view is still in use.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() /
           ("tegamix-source-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name can repeat from run to run, so leftovers of an earlier run go first.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path / name;
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // its path is returned. Binary mode keeps line ends as given, and a second write to the same
    // name replaces the first.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

std::vector<std::string> messages(const std::string& path) {
  std::vector<std::string> got;
  std::string error;
  EXPECT_TRUE(mail::for_each_message(
      path,
      [&](std::string_view raw, const std::string&, const mail::ReadProgress&) {
        // Copied, so that the comparison does not depend on the view after the callback returns.
        got.emplace_back(raw);
      },
      error))
      << error;
  return got;
}

TEST(Source, AnMboxLosesTheBlankLineAfterEveryMessageTheLastOneToo) {
  // A file of one message after its "From " line keeps its bytes.
  const struct {
    const char* mbox;
    // With two messages, "one\n\n" loses its last line end and "two\n" without a blank line keeps
    // all. The single message keeps its blank line, and ">From" stays quoted.
    std::vector<std::string> want;
  } rows[] = {
      {"From a\nSubject: 1\n\none\n\nFrom b\nSubject: 2\n\ntwo\n\n",
       {"Subject: 1\n\none\n", "Subject: 2\n\ntwo\n"}},
      {"From a\r\nSubject: 1\r\n\r\none\r\n\r\nFrom b\r\n\r\ntwo\r\n\r\n",
       {"Subject: 1\r\n\r\none\r\n", "\r\ntwo\r\n"}},
      // No blank line at the end: nothing is taken.
      {"From a\nSubject: 1\n\none\n\nFrom b\n\ntwo\n", {"Subject: 1\n\none\n", "\ntwo\n"}},
      {"From a\n\n>From the start\n\n", {"\n>From the start\n\n"}},
      {"From a\nSubject: 1\n\none\n", {"Subject: 1\n\none\n"}},
  };
  TempDir dir;
  for (const auto& row : rows)
    EXPECT_EQ(messages(dir.write("box", row.mbox)), row.want) << row.mbox;
}

TEST(Source, AMaildirIsReadInNameOrderCurThenNew) {
  TempDir dir;
  dir.write("md/cur/2", "two");
  dir.write("md/cur/1", "one");
  // "0" would sort first by name alone; it comes last because cur is read before new.
  dir.write("md/new/0", "zero");
  fs::create_directories(dir.path / "md" / "tmp");
  const std::vector<std::string> want = {"one", "two", "zero"};
  EXPECT_EQ(messages((dir.path / "md").string()), want);
}

TEST(Source, PagesGivenBackAreReadAgainUnchanged) {
  // Larger than the step at which pages go back, in mbox and message form.
  std::string body;
  for (int i = 0; body.size() < (24u << 20); ++i) body += "line " + std::to_string(i) + "\n";
  TempDir dir;
  // Both forms must yield the same body: the first has no "From " line, and the second loses only
  // that line.
  for (const std::string& text : {body, "From x\n" + body}) {
    const std::string path = dir.write("big", text);
    std::string error;
    std::size_t seen = 0;
    EXPECT_TRUE(mail::for_each_message(
        path,
        [&](std::string_view raw, const std::string&, const mail::ReadProgress& progress) {
          ++seen;
          // Reports progress every 1 MiB; the call after the loop covers the end, as the size need
          // not be a multiple of that.
          for (std::size_t at = 0; at <= raw.size(); at += 1 << 20)
            progress.passed(raw.data() + at);
          progress.passed(raw.data() + raw.size());
          // Reads every byte again after its pages were reported as passed. A plain EXPECT_TRUE
          // keeps 24 MiB of text out of a failure message.
          EXPECT_TRUE(raw == body);
        },
        error));
    // Without this count, a callback that never ran would pass.
    EXPECT_EQ(seen, 1u);
  }
}

TEST(Source, AnEmptyFileIsOneEmptyMessage) {
  TempDir dir;
  // The expected list holds one empty string; it is not an empty list.
  EXPECT_EQ(messages(dir.write("empty", "")), std::vector<std::string>{""});
}

TEST(Source, AFileThatCannotBeReadSaysSo) {
  std::string error;
  EXPECT_FALSE(mail::for_each_message(
      "/nonexistent/tegamix",
      [](std::string_view, const std::string&, const mail::ReadProgress&) {}, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
