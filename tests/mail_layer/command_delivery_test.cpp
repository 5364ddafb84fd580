// A message handed to the user's command: its exit status decides, the
// message reaches it on standard input alone, and a command that overruns
// its time or stops reading is stopped.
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

// Waits some seconds, in either shell.
std::string slow_command() { return windows() ? "ping -n 30 127.0.0.1 > nul" : "sleep 30"; }

TEST(CommandDelivery, ItsExitStatusDecides) {
  struct Case {
    const char* command;
    bool delivered;
  } cases[] = {{"exit 0", true}, {"exit 3", false}, {"exit 75", false}};
  for (const Case& c : cases) {
    mail::CommandDelivery d;
    std::string error;
    ASSERT_TRUE(d.begin(c.command, 20s, error)) << error;
    ASSERT_TRUE(d.write("Subject: a\n\nb\n", error)) << error;
    EXPECT_EQ(d.commit(error), c.delivered) << c.command;
    if (!c.delivered) {
      EXPECT_NE(error.find(std::string("status ") + (c.command + 5)), std::string::npos) << error;
    }
  }
}

TEST(CommandDelivery, TheMessageGoesToStandardInputAlone) {
  const fs::path dir = fs::temp_directory_path() / ("tegamix-deliver-" +
                                                   mail::platform::random_name(10));
  fs::create_directories(dir);
  const std::string out = (dir / "got").string();
  // Shell words in the message stay bytes of the message. Wine's more pages
  // what is longer than a screen, so the long line is for sh alone.
  const std::string message = "Subject: $(touch x) `touch y` ; | & > \"'\n\nFrom me\n" +
                              (windows() ? std::string() : std::string(300000, 'z') + "\n");
  mail::CommandDelivery d;
  std::string error;
  ASSERT_TRUE(d.begin(windows() ? "more > \"" + out + "\"" : "cat > '" + out + "'", 20s, error))
      << error;
  for (std::size_t at = 0; at < message.size(); at += 4096)
    ASSERT_TRUE(d.write(std::string_view(message).substr(at, 4096), error)) << error;
  ASSERT_TRUE(d.commit(error)) << error;
  std::ifstream f(out, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string got = s.str();
  if (windows()) std::erase(got, '\r');  // more writes CR LF
  EXPECT_EQ(got, message);
  EXPECT_FALSE(fs::exists(dir / "x"));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

TEST(CommandDelivery, ACommandThatOverrunsItsTimeIsStopped) {
  mail::CommandDelivery d;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.begin(slow_command(), 300ms, error)) << error;
  ASSERT_TRUE(d.write("Subject: a\n\nb\n", error)) << error;
  EXPECT_FALSE(d.commit(error));
  EXPECT_NE(error.find("longer than its time"), std::string::npos) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

// Its exit status decides even when it closed its input before the end.
TEST(CommandDelivery, ACommandThatStopsReadingIsJudgedByItsExit) {
  for (const char* command : {"exit 0", "exit 4"}) {
    mail::CommandDelivery d;
    std::string error;
    ASSERT_TRUE(d.begin(command, 20s, error)) << error;
    const std::string big(1 << 20, 'x');
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(d.write(big, error)) << error;
    EXPECT_EQ(d.commit(error), command[5] == '0') << command << ": " << error;
  }
}

TEST(CommandDelivery, AbortStopsItAtOnce) {
  mail::CommandDelivery d;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.begin(slow_command(), 60s, error)) << error;
  d.abort();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_FALSE(d.commit(error));
}

}  // namespace
