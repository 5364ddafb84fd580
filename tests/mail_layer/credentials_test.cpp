// Where a password comes from, in which order, and when it may not go out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mail/net/credentials.h"
#include "mail/core/platform.h"

namespace {

namespace fs = std::filesystem;

// Writable too, so that Windows (where it is the read-only attribute) lets
// the test remove it.
constexpr fs::perms private_perms = fs::perms::owner_read | fs::perms::owner_write;

// Each test gets an empty directory named by the process number, so runs at the same time keep
// apart. Tests within one run reuse the same path, which is why it is cleared both before and
// after each.
class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tegamix-credentials-" + std::to_string(mail::platform::process_id()));
    clear();  // what an earlier run of the same process number left
    fs::create_directories(dir_);
  }
  void TearDown() override { clear(); }
  // Gives the owner full permissions on each entry before deleting the tree. Errors land in ec and
  // are dropped: when the directory does not exist yet, the iterator starts at its end and there
  // is nothing to remove.
  void clear() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // A file only its owner may read; on Windows that is its access list,
  // which std::filesystem does not set: the end-to-end test under Wine reads
  // private files there.
  bool can_make_private() const { return posix(); }
  // The stream is a temporary, closed at the end of its statement, so the text is written out
  // before the permissions change. Binary mode keeps "\r\n" as given, and fs::permissions replaces
  // whatever mode the file was created with.
  std::string file(const std::string& name, const std::string& text, fs::perms perms) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, perms);
    return p.string();
  }
  static bool posix() { return mail::platform::path_separator() == '/'; }
  fs::path dir_;
};

TEST_F(Credentials, FileGivesItsFirstLine) {
  if (!can_make_private()) GTEST_SKIP() << "no private file can be made here";
  const std::string path = file("pw", "s3cret\r\nsecond line\n", private_perms);
  std::string line, error;
  ASSERT_TRUE(mail::read_private_first_line(path, line, error)) << error;
  EXPECT_EQ(line, "s3cret");
}

TEST_F(Credentials, FileInUTF8WithAMarkOrInCodePage932) {
  if (!can_make_private()) GTEST_SKIP() << "no private file can be made here";
  // The secret comes out as UTF-8 in each case, without the mark. The third row starts with 0x94,
  // which cannot begin a UTF-8 sequence, so its bytes are taken as code page 932 and converted.
  const struct {
    const char* bytes;
    const char* secret;
  } cases[] = {
      {"\xEF\xBB\xBFp\xC3\xA4ss\r\n", "p\xC3\xA4ss"},              // as Notepad saves UTF-8
      {"\xE5\xAF\x86\xE7\xA0\x81\n", "\xE5\xAF\x86\xE7\xA0\x81"},  // 密码, UTF-8
      {"\x94\xE9\x96\xA7\r\n", "\xE7\xA7\x98\xE5\xAF\x86"},        // 秘密, code page 932
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = file("pw" + std::to_string(n++), c.bytes, private_perms);
    std::string line, error;
    ASSERT_TRUE(mail::read_private_first_line(path, line, error)) << error;
    EXPECT_EQ(line, c.secret) << c.bytes;
  }
}

TEST_F(Credentials, FileThatOthersMayReadIsRefusedWithTheReason) {
  if (!can_make_private()) GTEST_SKIP() << "no access list can be set from here";
  // One extra bit is enough for a refusal: the modes tried are 0640 and 0604.
  for (fs::perms extra : {fs::perms::group_read, fs::perms::others_read}) {
    const std::string path = file("open", "s3cret\n", private_perms | extra);
    std::string line, error;
    EXPECT_FALSE(mail::read_private_first_line(path, line, error));
    EXPECT_TRUE(line.empty());
    EXPECT_NE(error.find("lets group or others read it"), std::string::npos) << error;
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    // The message may be shown or logged, so it must not quote the file's content.
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    fs::remove(path);
  }
}

TEST_F(Credentials, EmptyFileIsNoPassword) {
  if (!can_make_private()) GTEST_SKIP() << "no private file can be made here";
  // The first line is empty and the second is not: the reader must fail rather than move on to
  // "second".
  const std::string path = file("empty", "\nsecond\n", private_perms);
  std::string line, error;
  EXPECT_FALSE(mail::read_private_first_line(path, line, error));
  EXPECT_NE(error.find("no secret on its first line"), std::string::npos) << error;
}

TEST_F(Credentials, SourcesInOrderFileCommandEnvironment) {
  if (!can_make_private()) GTEST_SKIP() << "no private file can be made here";
  const std::string path = file("pw", "from-file\n", private_perms);
  // A variable that every test run has stands for the password's.
  const char* path_variable = std::getenv("PATH");
  // Comparing a std::string with a null pointer further down would be undefined, so the test stops
  // here.
  ASSERT_NE(path_variable, nullptr);
  // All three sources are set at first and then taken away from the front, so each step shows
  // which one wins over those still left.
  mail::SecretSource s;
  s.environment = "PATH";
  std::string secret, error;

  s.file = path;
  s.command = "echo from-command";
  ASSERT_TRUE(mail::read_secret(s, secret, error)) << error;
  EXPECT_EQ(secret, "from-file");

  s.file.clear();
  ASSERT_TRUE(mail::read_secret(s, secret, error)) << error;
  EXPECT_EQ(secret, "from-command");

  s.command.clear();
  ASSERT_TRUE(mail::read_secret(s, secret, error)) << error;
  EXPECT_EQ(secret, path_variable);

  // With no source left, the error has to name both the option and the variable that was looked
  // up.
  s.environment = "TEGAMIX_TEST_NO_SUCH_VARIABLE";
  EXPECT_FALSE(mail::read_secret(s, secret, error));
  EXPECT_NE(error.find("--password-file"), std::string::npos) << error;
  EXPECT_NE(error.find("TEGAMIX_TEST_NO_SUCH_VARIABLE"), std::string::npos) << error;
}

TEST_F(Credentials, FailingCommandIsNoPassword) {
  mail::SecretSource s;
  // An unset variable, so that no password could come from the environment in place of the failed
  // command.
  s.environment = "TEGAMIX_TEST_NO_SUCH_VARIABLE";
  std::string secret, error;
  s.command = "exit 3";
  EXPECT_FALSE(mail::read_secret(s, secret, error));
  EXPECT_NE(error.find("exit status 3"), std::string::npos) << error;
  // Success with no output is refused too, with a message of its own.
  s.command = "exit 0";
  EXPECT_FALSE(mail::read_secret(s, secret, error));
  EXPECT_NE(error.find("printed no password"), std::string::npos) << error;
}

TEST(PlainRule, CredentialsGoOnlyEncryptedOrToLoopbackUnlessAllowed) {
  struct Case {
    // Any one of the first three flags is enough for may; only the row with all three false is
    // refused, and only there is the error text checked.
    bool encrypted, loopback, allowed, may;
  } cases[] = {
      {true, false, false, true},   {false, true, false, true}, {false, false, true, true},
      {false, false, false, false}, {true, true, true, true},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(mail::may_send_credentials(c.encrypted, c.loopback, c.allowed, "192.0.2.1:25", error),
              c.may);
    if (!c.may) {
      EXPECT_NE(error.find("192.0.2.1:25 is not encrypted"), std::string::npos) << error;
      EXPECT_NE(error.find("--allow-plain-auth"), std::string::npos) << error;
    }
  }
}

TEST(Forget, WipesTheBytes) {
  std::string secret = "s3cret";
  mail::forget(secret);
  EXPECT_TRUE(secret.empty());
}

}  // namespace
