// Where an upload's chunks end, what a partial send counts, and the texts
// its window shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "transfer/chunk_rules.h"
#include "transfer/upload_texts.h"

namespace {

using namespace tegamix;

TEST(ChunkRules, KeepsOnlyALoneLeadByteAtTheEnd) {
  struct Case {
    std::string bytes;
    bool keep;
  } cases[] = {
      {"", false},
      {"abc", false},
      {"ab\x82", true},        // あ cut after its first byte
      {"ab\x82\xa0", false},   // あ whole
      {"\x82\x82", false},     // one character whose second byte is a lead byte
      {"\x82\x82\x82", true},  // and a first byte after it
      {"\x82\xa0\x82", true},
      {"\xe0\x40\xef", true},        // the last lead byte of the encoder
      {"\xf0", false},               // not a lead byte for the encoder
      {"a\x9f\x9f\x9f\x9f", false},  // two characters
      {"\xb1\x82", true},            // after a half-width katakana
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(chunk_rules::ends_in_lead_byte(reinterpret_cast<const byte*>(c.bytes.data()),
                                             c.bytes.size()),
              c.keep);
  }
}

TEST(ChunkRules, PartialBase64CountsWholeGroupsOnly) {
  struct Case {
    std::size_t sent, bytes, counted;
  } cases[] = {
      {0, 228, 0},   {3, 228, 0},     {4, 228, 3},     {75, 228, 54},   {76, 228, 57},
      {77, 228, 57}, {78, 228, 57},   {82, 228, 60},   {312, 228, 228}, {311, 228, 228},
      {4, 1, 1},     {156, 114, 114}, {155, 114, 114}, {82, 58, 58},    {81, 58, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(chunk_rules::base64_bytes_sent(c.sent, c.bytes), c.counted);
  }
}

TEST(ChunkRules, BarPositionIsTheWholePercentageForEverySize) {
  struct Case {
    std::uint64_t done;
    std::uint32_t size;
    int position;
  } cases[] = {
      {0, 1, 0},
      {150000, 300000, 50},
      {150000, 450000, 33},
      {0xFFFFFFFEu, 0xFFFFFFFFu, 99},
      {0x80000000u, 0xFFFFFFFFu, 50},
      {42949672, 0xFFFFFFFFu, 0},
      {42949673, 0xFFFFFFFFu, 1},
      {3000000000u, 3000000001u, 99},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chunk_rules::bar_position(c.done, c.size), c.position) << c.done;
}

// をアップロードしています
const std::string kSuffix =
    "\x82\xF0\x83\x41\x83\x62\x83\x76\x83\x8D\x81\x5B\x83\x68\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82"
    "\xB7";

std::string file_line(const std::string& name) {
  char line[upload_texts::kFileLineRoom];
  std::memset(line, 'x', sizeof line);
  upload_texts::file_line(name.c_str(), line);
  return line;
}

// Mended: the file line never overflows; a long name is shown by its end,
// visibly shortened, never cut inside a character.
TEST(UploadTexts, FileLineShowsShortNamesWholeAndLongOnesByTheirEnd) {
  EXPECT_EQ(file_line("a.txt"), "a.txt" + kSuffix);
  EXPECT_EQ(file_line(""), kSuffix);
  const std::string fifteen(15, 'n');
  EXPECT_EQ(file_line(fifteen), fifteen + kSuffix);
  EXPECT_EQ(file_line(fifteen + "m"), "..." + std::string(11, 'n') + "m" + kSuffix);
  const std::string path = "C:\\Users\\taro\\Documents\\mail\\attachments\\report-2026.txt";
  EXPECT_EQ(file_line(path), "..." + path.substr(path.size() - 12) + kSuffix);
  const std::string huge(100000, 'z');
  EXPECT_EQ(file_line(huge), "..." + std::string(12, 'z') + kSuffix);
  // 報告書 over and over, then .txt: the cut lands between characters.
  std::string japanese;
  for (int i = 0; i < 20; ++i) japanese += "\x95\xf1\x8d\x90\x8f\x91";
  japanese = "x" + japanese + ".txt";
  const std::string line = file_line(japanese);
  EXPECT_EQ(line.substr(0, 3), "...");
  const std::string tail = line.substr(3, line.size() - 3 - kSuffix.size());
  EXPECT_LE(tail.size(), 12u);
  EXPECT_GE(tail.size(), 11u);
  EXPECT_EQ(japanese.substr(japanese.size() - tail.size()), tail);
  EXPECT_EQ((japanese.size() - tail.size() - 1) % 2, 0u);  // starts at a character
}

TEST(UploadTexts, NumbersAreShownUnsignedInEightPlaces) {
  char line[upload_texts::kNumberLineRoom];
  upload_texts::size_line(5, line);
  EXPECT_STREQ(line, "\x81\x5E           5      Byte");
  upload_texts::size_line(4294967295u, line);
  EXPECT_STREQ(line, "\x81\x5E    4294967295      Byte");
  upload_texts::count_line(0, line);
  EXPECT_STREQ(line, "       0");
  upload_texts::count_line(150000, line);
  EXPECT_STREQ(line, "  150000");
  upload_texts::count_line(3000000000u, line);
  EXPECT_STREQ(line, "3000000000");
}

}  // namespace
