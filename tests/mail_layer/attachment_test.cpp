// Saving attachments: every transfer encoding reaches the file byte for
// byte through the library's writer, whatever the line breaks, and the size
// told beforehand is the size written.
#include "mail/mime/attachment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mail/mime/mime.h"

namespace {

namespace fs = std::filesystem;
using std::string;

string all_bytes(int times) {
  string b;
  for (int t = 0; t < times; ++t)
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
  return b;
}

// The bytes 0 to 255, three times over, as base64 in lines of `width`.
string base64_lines(std::size_t width) {
  static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const string bytes = all_bytes(3);  // 768 bytes: whole groups, no pad
  string b64;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) b64 += a[v >> k & 63];
  }
  string out;
  for (std::size_t i = 0; i < b64.size(); i += width) out += b64.substr(i, width) + "\r\n";
  return out;
}

class Saving : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tegamix-attachment-test-" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Saves a part of this encoding and body; returns the file's bytes.
  string saved(const string& encoding, const string& body) {
    mail::Part p;
    p.type = "application/octet-stream";
    p.encoding = encoding;
    p.body = body;
    const mail::Saved s = mail::save_part(p, dir_.string(), "out-" + std::to_string(++n_));
    EXPECT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.size, mail::decoded_size(p));
    std::ifstream f(s.path, std::ios::binary);
    return string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  int n_ = 0;
};

TEST_F(Saving, Base64AtAnyWidth) {
  for (std::size_t width : {76u, 63u, 21u, 5u, 1u}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(saved("base64", base64_lines(width)), all_bytes(3));
  }
  EXPECT_EQ(saved("base64", "YWJjZA==\r\n\r\nThis is the epilogue.\r\n"), "abcd");
}

TEST_F(Saving, EveryEncodingByteForByte) {
  EXPECT_EQ(saved("quoted-printable", "ab=41w=\r\n=00=FF"), string("abAw\0\xFF", 6));
  EXPECT_EQ(saved("x-uuencode", "begin 644 a\r\n#86)C\r\n`\r\nend\r\n"), "abc");
  EXPECT_EQ(saved("8bit", all_bytes(1)), all_bytes(1));
  EXPECT_EQ(saved("binary", string(300000, '\0')), string(300000, '\0'));
}

}  // namespace
