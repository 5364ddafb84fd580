// Messages appended to an mbox in mboxrd form: "From " lines quoted in
// pieces of any size, the separator's date, and a message given up cut
// away again.
#include "mail/store/mbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mail/store/folder.h"

namespace {

namespace fs = std::filesystem;

// Runs a message through the quoter in pieces of the given size; substr shortens the last one. For
// an empty message write is never called, so the "\n" expected of it comes from finish alone.
std::string quoted(const std::string& message, std::size_t piece) {
  std::string out;
  mail::MboxrdQuoter q([&out](std::string_view b) {
    out.append(b);
    return true;
  });
  for (std::size_t at = 0; at < message.size(); at += piece) q.write(message.substr(at, piece));
  q.finish();
  return out;
}

// stored is the quoted message with its closing blank line, without the separator line, which the
// quoter doesn't write.
struct Case {
  const char* message;
  const char* stored;
};
// The mboxrd rule: ">*From " at a line's start gets one more ">"; the
// message ends with a line end and a blank line.
const Case cases[] = {
    {"Subject: a\n\nbody\n", "Subject: a\n\nbody\n\n"},
    {"Subject: a\n\nFrom here\n", "Subject: a\n\n>From here\n\n"},
    {"Subject: a\n\n>From here\n>>From there\n", "Subject: a\n\n>>From here\n>>>From there\n\n"},
    {"From the start\n", ">From the start\n\n"},
    {"a\n\nFrom\nFrom:\nFromage\n From x\nx From y\n",
     "a\n\nFrom\nFrom:\nFromage\n From x\nx From y\n\n"},
    {"a\n>>>\n>F\n>Fro\n", "a\n>>>\n>F\n>Fro\n\n"},
    {"no line end at the end", "no line end at the end\n\n"},
    {"ends in From", "ends in From\n\n"},
    {"a\nFrom", "a\nFrom\n\n"},
    {"a\nFrom ", "a\n>From \n\n"},
    {"", "\n"},
    {"\n", "\n\n"},
    {"a\r\nFrom b\r\n", "a\r\n>From b\r\n\n"},  // a CR is a byte like another
};

// With pieces of one byte "From " is split at every point, so the quoter must remember between
// writes whether it is at a line's start and how much has matched. 1000 is longer than every case
// and gives the message whole.
TEST(Mboxrd, QuotesFromLinesInPiecesOfAnySize) {
  for (const Case& c : cases)
    for (std::size_t piece : {1u, 2u, 3u, 5u, 7u, 1000u})
      EXPECT_EQ(quoted(c.message, piece), c.stored) << c.message << " in pieces of " << piece;
}

// As Python's time.asctime(time.gmtime(t)) writes them.
TEST(Mboxrd, TheSeparatorsDateInUtc) {
  // The day is padded with a space to two places, which is why "Jan" and "1" stand two spaces
  // apart.
  EXPECT_EQ(mail::mbox_separator("taro@example.jp", 0),
            "From taro@example.jp Thu Jan  1 00:00:00 1970\n");
  EXPECT_EQ(mail::mbox_separator("a@b", 1798256427), "From a@b Sat Dec 26 03:40:27 2026\n");
  // 2000 is a leap year although it is divisible by 100, since it is also divisible by 400.
  EXPECT_EQ(mail::mbox_separator("a@b", 951782400), "From a@b Tue Feb 29 00:00:00 2000\n");
  // This time is past 2147483647, the largest a signed 32-bit count holds, so the date has to be
  // worked out in a wider type.
  EXPECT_EQ(mail::mbox_separator("a@b", 4102444799), "From a@b Thu Dec 31 23:59:59 2099\n");
  // A sender that is empty or holds a space, tab or line end would break the separator into the
  // wrong fields or lines, so MAILER-DAEMON takes its place.
  for (const char* unfit : {"", "a b@c", "a\n@b", "a\t"})
    EXPECT_EQ(mail::mbox_separator(unfit, 0), "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n");
}

class MboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tegamix-mbox-" + mail::platform::random_name(12));
    fs::create_directories(root_);
    path_ = (root_ / "inbox").string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string contents() const {
    std::ifstream f(path_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // What follows the separator line, each message's.
  static std::string after_separators(const std::string& text) {
    // Every "From " line within a message is stored with a ">" before it, so a line that begins
    // with "From " can only be a separator. Dropping those leaves text free of the delivery time,
    // which can be compared exactly.
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("From ", 0) != 0) out += line + "\n";
    return out;
  }
  fs::path root_;
  std::string path_;
};

TEST_F(MboxTest, AppendsEachMessageAfterItsSeparator) {
  mail::Mbox box;
  std::string error;
  ASSERT_TRUE(box.open(path_, error)) << error;
  // The first message needs quoting; the second lacks its last line end and must get one, with the
  // blank line after it.
  for (const char* message : {"Subject: one\n\nFrom me\n", "Subject: two\n\nbody"}) {
    mail::MboxDelivery d;
    ASSERT_TRUE(box.begin(d, "taro@example.jp", error)) << error;
    // The lock file has to stand from begin until commit, so that other programs keep off the mbox
    // while a message is half written.
    EXPECT_TRUE(fs::exists(path_ + ".lock"));
    ASSERT_TRUE(d.write(message, error)) << error;
    ASSERT_TRUE(d.commit(error)) << error;
    EXPECT_FALSE(fs::exists(path_ + ".lock"));
  }
  const std::string text = contents();
  // Only the start is compared, because the rest of the line is the time of the delivery.
  EXPECT_EQ(text.rfind("From taro@example.jp ", 0), 0u) << text;
  EXPECT_EQ(after_separators(text), "Subject: one\n\n>From me\n\nSubject: two\n\nbody\n\n");
}

TEST_F(MboxTest, AMessageGivenUpIsCutAway) {
  {
    std::ofstream f(path_, std::ios::binary);
    f << "From a@b Thu Jan  1 00:00:00 1970\nSubject: old\n\nno blank line at the end";
  }
  const std::string before = contents();
  mail::Mbox box;
  std::string error;
  ASSERT_TRUE(box.open(path_, error)) << error;
  {
    mail::MboxDelivery d;
    ASSERT_TRUE(box.begin(d, "x@y", error)) << error;
    // At this size part of the message may already be in the file, so abort can't merely drop a
    // buffer: it has to cut the file back to its length before begin.
    ASSERT_TRUE(d.write(std::string(200000, 'x'), error)) << error;  // past one buffer
    d.abort();
  }
  EXPECT_EQ(contents(), before);
  {
    // No abort is called here. The destructor must do the same work, and release the lock too, or
    // the next begin would find it held.
    mail::MboxDelivery d;
    ASSERT_TRUE(box.begin(d, "x@y", error)) << error;
    ASSERT_TRUE(d.write("half a message", error)) << error;
  }  // destroyed uncommitted
  EXPECT_EQ(contents(), before);
  EXPECT_FALSE(fs::exists(path_ + ".lock"));
  mail::MboxDelivery d;
  ASSERT_TRUE(box.begin(d, "x@y", error)) << error;
  ASSERT_TRUE(d.write("Subject: new\n", error) && d.commit(error)) << error;
  // The old message's last line is ended, and a blank line parts the two.
  const std::string text = contents();
  // The old text ends without a line end, so the first "\n" closes its line, the second makes the
  // blank line and "F" begins the new separator: three bytes past the old size.
  EXPECT_EQ(text.substr(0, before.size() + 3), before + "\n\nF") << text;
}

TEST_F(MboxTest, ALockFileLeftThereIsWaitedForThenNamed) {
  mail::Mbox box;
  std::string error;
  ASSERT_TRUE(box.open(path_, error)) << error;
  { std::ofstream(path_ + ".lock").put('x'); }
  // A short wait keeps the test quick, since the lock file below isn't going away by itself.
  box.set_lock_wait(std::chrono::milliseconds(100));
  mail::MboxDelivery d;
  EXPECT_FALSE(box.begin(d, "x@y", error));
  EXPECT_NE(error.find(".lock"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(path_ + ".lock"));  // not ours to remove
  fs::remove(path_ + ".lock");
  // The same box and delivery are used again, so a begin that failed on the lock must leave both
  // fit for another try.
  ASSERT_TRUE(box.begin(d, "x@y", error)) << error;
  ASSERT_TRUE(d.write("a\n", error) && d.commit(error)) << error;
}

}  // namespace
