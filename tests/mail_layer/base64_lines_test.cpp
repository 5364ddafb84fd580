// Base64 of any bytes: the SASL form on one line, and the 76-column form of
// attachments sent over TLS, which must be the library's upload's bytes.
#include <gtest/gtest.h>

#include "mail/mime/base64_lines.h"
#include "mail/core/library.h"

namespace {

TEST(Base64, Rfc4648VectorsAndZeroBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // SASL PLAIN: authorization id, user and password split by zero bytes.
      {std::string("\0alice\0secret", 13), "AGFsaWNlAHNlY3JldA=="},
  };
  for (const Case& c : cases) EXPECT_EQ(mail::base64(c.in), c.out) << c.in;
}

TEST(Base64Lines, AsTheLibraryWritesItInAnyPieces) {
  // Bytes without zero, which the library's bencode can take as a C string.
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(1 + (i * 37) % 255);
  for (std::size_t size : {0u, 1u, 56u, 57u, 58u, 114u, 1000u}) {
    const std::string in = bytes.substr(0, size);
    const std::string want = mail::lib::bencode(in);
    for (std::size_t piece : {1u, 2u, 57u, 100u, 4096u}) {
      mail::Base64Lines lines;
      std::string got;
      for (std::size_t at = 0; at < in.size(); at += piece) got += lines.add(in.substr(at, piece));
      got += lines.finish();
      EXPECT_EQ(got, want) << "size " << size << ", pieces of " << piece;
    }
  }
}

TEST(Base64Lines, KeepsZeroBytes) {
  mail::Base64Lines lines;
  std::string got = lines.add(std::string("\0\0\0\0", 4));
  got += lines.finish();
  EXPECT_EQ(got, "AAAAAA==");
}

}  // namespace
