// A message handed to the user's command: its exit status decides, the
// message reaches it on standard input alone (and whole, from the spool), a
// command that overruns its time is stopped, and one given up never runs.
#include "mail/store/command_delivery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mail/core/platform.h"
#include "mail/store/folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool windows() { return mail::platform::path_separator() == '\\'; }

class CommandDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tegamix-deliver-" + mail::platform::random_name(10));
    std::string error;
    ASSERT_TRUE(spool_.open(dir_.string(), true, mail::platform::Access::user_only, error))
        << error;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Only the spool folder's own files: none left behind.
  std::size_t spooled() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_))
      n += e.path().filename().string().rfind("deliver.", 0) == 0;
    return n;
  }
  fs::path dir_;
  mail::platform::Folder spool_;
};

TEST_F(CommandDeliveryTest, ItsExitStatusDecides) {
  struct Case {
    const char* command;
    bool delivered;
  } cases[] = {{"exit 0", true}, {"exit 3", false}, {"exit 75", false}};
  for (const Case& c : cases) {
    mail::CommandDelivery d;
    std::string error;
    ASSERT_TRUE(d.begin(c.command, 20s, spool_, error)) << error;
    ASSERT_TRUE(d.write("Subject: a\n\nb\n", error)) << error;
    EXPECT_EQ(d.commit(error), c.delivered) << c.command;
    if (!c.delivered) {
      EXPECT_NE(error.find(std::string("status ") + (c.command + 5)), std::string::npos) << error;
    }
    EXPECT_EQ(spooled(), 0u);
  }
}

TEST_F(CommandDeliveryTest, TheMessageGoesToStandardInputAlone) {
  const std::string out = (dir_ / "got").string();
  // Shell words in the message stay bytes of the message. Wine's more pages
  // what is longer than a screen, so the long line is for sh alone.
  const std::string message = "Subject: $(touch x) `touch y` ; | & > \"'\n\nFrom me\n" +
                              (windows() ? std::string() : std::string(300000, 'z') + "\n");
  mail::CommandDelivery d;
  std::string error;
  ASSERT_TRUE(
      d.begin(windows() ? "more > \"" + out + "\"" : "cat > '" + out + "'", 20s, spool_, error))
      << error;
  for (std::size_t at = 0; at < message.size(); at += 4096)
    ASSERT_TRUE(d.write(std::string_view(message).substr(at, 4096), error)) << error;
  ASSERT_TRUE(d.commit(error)) << error;
  std::string got = read(out);
  if (windows()) std::erase(got, '\r');  // more writes CR LF
  EXPECT_EQ(got, message);
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_FALSE(fs::exists(fs::path("x")));
}

TEST_F(CommandDeliveryTest, ACommandThatOverrunsItsTimeIsStopped) {
  mail::CommandDelivery d;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.begin(windows() ? "ping -n 30 127.0.0.1 > nul" : "sleep 30", 300ms, spool_, error))
      << error;
  ASSERT_TRUE(d.write("Subject: a\n\nb\n", error)) << error;
  EXPECT_FALSE(d.commit(error));
  EXPECT_NE(error.find("longer than its time"), std::string::npos) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(CommandDeliveryTest, AMessageGivenUpNeverRunsTheCommand) {
  const fs::path mark = dir_ / "ran";
  {
    mail::CommandDelivery d;
    std::string error;
    ASSERT_TRUE(d.begin("echo x > \"" + mark.string() + "\"", 20s, spool_, error)) << error;
    ASSERT_TRUE(d.write("Subject: half", error)) << error;
  }  // destroyed uncommitted
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_EQ(spooled(), 0u);
}

}  // namespace
