// Saving a base64 attachment line by line: openfile, savefile64, closefile.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/base64_reference.h"
#include "support/process_id.h"
#include "tegamix.h"

namespace {

// Names of this process alone: several test programs may run at once.
std::string temp_path(const char* stem) {
  return ::testing::TempDir() + "tegamix_attachment_" + stem + "_" +
         std::to_string(tegamix_test::process_id()) + ".bin";
}

std::string contents(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
    std::fclose(f);
  }
  return bytes;
}

// Base64 body lines of 76 symbols, each with CR LF, the last shorter.
std::vector<std::string> body_lines(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flat;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       (left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0) << 8 |
                       (left > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0);
    flat += alphabet[v >> 18];
    flat += alphabet[v >> 12 & 63];
    flat += left > 1 ? alphabet[v >> 6 & 63] : '=';
    flat += left > 2 ? alphabet[v & 63] : '=';
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < flat.size(); i += 76) lines.push_back(flat.substr(i, 76) + "\r\n");
  return lines;
}

std::string saved(const std::vector<std::string>& lines) {
  const std::string path = temp_path("lines");
  const int h = openfile(path.c_str());
  EXPECT_GT(h, 0);
  for (const std::string& l : lines) EXPECT_EQ(savefile64(h, l.c_str()), 0);
  EXPECT_EQ(closefile(h), 0);
  const std::string bytes = contents(path);
  std::remove(path.c_str());
  return bytes;
}

TEST(AttachmentFile, StandardBodyIsWrittenByteForByteNulsIncluded) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 7 == 0 ? 0 : i * 13);
  EXPECT_EQ(saved(body_lines(bytes)), bytes);
}

TEST(AttachmentFile, EachLineIsDecodedByItself) {
  struct Case {
    std::vector<std::string> lines;
    std::string bytes;
  } cases[] = {
      {{""}, ""},           {{"\r\n"}, ""}, {{"QUJD\r\n", "", "\r\n", "REVG"}, "ABCDEF"},
      {{"QQ"}, "A"},         // two symbols give one byte
      {{"QUI"}, "AB"},       // three give two
      {{"Q"}, ""},           // one gives nothing
      {{"QU", "JD"}, "A$"},  // never joined with the next line
      {{"QQ= =\r\n"}, "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(saved(c.lines), c.bytes);
}

// Mended: a line of any length is decoded and written whole, on either side
// of the 255 symbols that the stack holds (252 and 256: whole groups).
TEST(AttachmentFile, LongLinesAreWrittenWhole) {
  for (std::size_t symbols : {std::size_t{252}, std::size_t{256}, std::size_t{340},
                              std::size_t{344}, std::size_t{4000}}) {
    const std::string line(symbols, 'A');
    EXPECT_EQ(saved({line}), std::string(symbols / 4 * 3, '\0'));
  }
}

TEST(AttachmentFile, OpeningAnExistingFileEmptiesIt) {
  const std::string path = temp_path("existing");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("old contents", f);
  std::fclose(f);
  const int h = openfile(path.c_str());
  ASSERT_GT(h, 0);
  EXPECT_EQ(closefile(h), 0);
  EXPECT_EQ(contents(path), "");
  std::remove(path.c_str());
}

TEST(AttachmentFile, AFileThatCannotBeOpenedGivesMinusOne) {
  const std::string path = ::testing::TempDir() + "no_such_folder_tegamix/x.bin";
  EXPECT_EQ(openfile(path.c_str()), -1);
}

// Handles are small numbers of their own; one that is not open changes
// nothing.
TEST(AttachmentFile, HandlesAreSmallAndUnknownOnesAreIgnored) {
  const std::string a = temp_path("a"), b = temp_path("b");
  const int ha = openfile(a.c_str());
  const int hb = openfile(b.c_str());
  EXPECT_GT(ha, 0);
  EXPECT_GT(hb, 0);
  EXPECT_NE(ha, hb);
  EXPECT_LT(ha, 1000);
  EXPECT_LT(hb, 1000);
  EXPECT_EQ(savefile64(ha, "QUJD"), 0);
  EXPECT_EQ(savefile64(hb, "REVG"), 0);
  EXPECT_EQ(closefile(ha), 0);
  for (int h : {ha, 0, -1, 9999, -12345}) {
    EXPECT_EQ(savefile64(h, "WFla"), 0);
    EXPECT_EQ(closefile(h), 0);
  }
  EXPECT_EQ(closefile(hb), 0);
  EXPECT_EQ(contents(a), "ABC");
  EXPECT_EQ(contents(b), "DEF");
  std::remove(a.c_str());
  std::remove(b.c_str());
}

// Mended: a write that fails is not reported as success (a full disk:
// /dev/full, where the system has one).
TEST(AttachmentFile, FailedWritesAreReported) {
  std::FILE* probe = std::fopen("/dev/full", "wb");
  if (!probe) GTEST_SKIP() << "no /dev/full here";
  std::fclose(probe);
  int h = openfile("/dev/full");
  ASSERT_GT(h, 0);
  EXPECT_EQ(savefile64(h, "QUJD"), 0);  // still in the stream's buffer
  EXPECT_EQ(closefile(h), -1);          // written out on closing, and failed
  h = openfile("/dev/full");
  ASSERT_GT(h, 0);
  const std::string line(4000, 'A');
  int first_failure = -1;
  for (int i = 0; i < 100 && first_failure < 0; ++i)
    if (savefile64(h, line.c_str()) == -1) first_failure = i;
  EXPECT_GE(first_failure, 0);
  EXPECT_EQ(savefile64(h, "QUJD"), -1);  // and stays failed
  EXPECT_EQ(closefile(h), -1);
}

}  // namespace
