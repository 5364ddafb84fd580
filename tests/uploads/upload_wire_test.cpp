// The bytes an upload puts on the wire, and its result, for the files a mail
// client sends.
#include <gtest/gtest.h>

#include "support/jis_reference.h"
#include "uploads/upload_harness.h"

namespace tegamix_test {
namespace {

constexpr std::size_t kTextChunk = 150000;

// Shift_JIS text of exactly n bytes: lines of kanji, kana and ASCII.
std::string letter(std::size_t n) {
  // 日本語のテキストです。 Text!\r\n (30 bytes: chunks end between lines)
  const std::string line =
      "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\x82\xc5\x82\xb7\x81\x42"
      " Text!\r\n";
  std::string s;
  while (s.size() + line.size() <= n) s += line;
  s.append(n - s.size(), 'x');
  return s;
}

// Bytes every value, for base64.
std::string binary(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 256);
  return s;
}

TEST(UploadWire, SizeZeroSendsNothing) {
  TempFile file(letter(1000));
  for (UploadFunction f : {sendjisfile, sendsockfile64}) {
    const Outcome o = upload_and_collect(f, file.name(), 0);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.wire, "");
  }
}

TEST(UploadWire, MissingFileGivesMinusOneAndSendsNothing) {
  const std::string missing = ::testing::TempDir() + "tegamix_no_such_file.dat";
  for (UploadFunction f : {sendjisfile, sendsockfile64}) {
    const Outcome o = upload_and_collect(f, missing.c_str(), 100);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.wire, "");
  }
  EXPECT_EQ(desktop::find_progress_window(), 0u);
}

// Base64: chunks of 228 bytes are four whole lines, so the stream runs on.
TEST(UploadWire, Base64IsOneStreamOfLines) {
  struct Case {
    std::size_t bytes;
    const char* tail;  // how the stream ends
  } cases[] = {{228, "four lines, each with CR LF"},
               {229, "four lines, then two characters and two pads"},
               {1, "two characters and two pads"},
               {57, "one line with CR LF"},
               {228 * 40 + 100, "many chunks and a part"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::string bytes = binary(c.bytes);
    TempFile file(bytes);
    const Outcome o =
        upload_and_collect(sendsockfile64, file.name(), static_cast<unsigned>(c.bytes));
    EXPECT_EQ(o.result, static_cast<int>(c.bytes));
    EXPECT_EQ(o.wire, base64_lines(bytes));
  }
  TempFile exact(binary(229));
  const std::string wire = upload_and_collect(sendsockfile64, exact.name(), 229).wire;
  ASSERT_EQ(wire.size(), 4 * 78 + 4);
  EXPECT_EQ(wire.substr(4 * 78 - 2, 2), "\r\n");
  EXPECT_EQ(wire.substr(4 * 78 + 2), "==");
}

// Text: each chunk converted on its own, ending in ASCII.
TEST(UploadWire, TextGoesChunkByChunk) {
  for (std::size_t n : {kTextChunk, 2 * kTextChunk, kTextChunk + 1, std::size_t{10}}) {
    SCOPED_TRACE(n);
    const std::string text = letter(n);
    TempFile file(text);
    const Outcome o = upload_and_collect(sendjisfile, file.name(), static_cast<unsigned>(n));
    EXPECT_EQ(o.result, static_cast<int>(n));
    std::string expected;
    for (std::size_t at = 0; at < n; at += kTextChunk)
      expected += reference_jis_encode(text.substr(at, kTextChunk));
    EXPECT_EQ(o.wire, expected);
  }
}

TEST(UploadWire, FileShorterThanSizeEndsAtItsEnd) {
  const std::string text = letter(5000);
  TempFile file(text);
  Outcome o = upload_and_collect(sendjisfile, file.name(), 1000000);
  EXPECT_EQ(o.result, 5000);
  EXPECT_EQ(o.wire, reference_jis_encode(text));
  o = upload_and_collect(sendsockfile64, file.name(), 1000000);
  EXPECT_EQ(o.result, 5000);
  EXPECT_EQ(o.wire, base64_lines(text));
}

// Reading stops once size is reached, but the last chunk goes whole.
TEST(UploadWire, FileLongerThanSizeSendsWholeChunks) {
  const std::string bytes = binary(1000);
  TempFile file(bytes);
  Outcome o = upload_and_collect(sendsockfile64, file.name(), 300);
  EXPECT_EQ(o.result, 456);
  EXPECT_EQ(o.wire, base64_lines(bytes.substr(0, 456)));

  const std::string text = letter(2 * kTextChunk);
  TempFile long_text(text);
  o = upload_and_collect(sendjisfile, long_text.name(), 10);
  EXPECT_EQ(o.result, static_cast<int>(kTextChunk));
  EXPECT_EQ(o.wire, reference_jis_encode(text.substr(0, kTextChunk)));
}

// Mended: a NUL byte in a text file goes like any other control byte; the
// rest of its chunk is not lost.
TEST(UploadWire, NulInTextIsSentLikeAControlByte) {
  const std::string text("abc\0def\r\n\x82\xa0\0z", 13);
  TempFile file(text);
  const Outcome o = upload_and_collect(sendjisfile, file.name(), 13);
  EXPECT_EQ(o.result, 13);
  EXPECT_EQ(o.wire, std::string("abc\0def\r\n\x1b$B\x24\x22\x1b(B\0z", 19));
}

// Mended: a lead byte before 0x1F, whose conversion holds a zero byte, does
// not end the chunk's text either; the pair goes in two-byte mode of its own.
TEST(UploadWire, ZeroMadeByTheConversionDoesNotEndTheChunk) {
  const std::string text(
      "a\x82\x1f"
      "b\x82\xa0\x1f",
      7);
  TempFile file(text);
  const Outcome o = upload_and_collect(sendjisfile, file.name(), 7);
  EXPECT_EQ(o.result, 7);
  EXPECT_EQ(o.wire, std::string("a\x1b$B\x23\x00\x1b(Bb\x1b$B\x24\x22\x1b(B\x1f", 19));
}

// Mended: a two-byte character whose first byte ends a chunk is kept whole;
// it goes with the next chunk.
TEST(UploadWire, CharacterAcrossTheChunkEndStaysWhole) {
  // "a" then あ over and over: byte 149999 is the first byte of an あ.
  std::string text = "a";
  while (text.size() < 2 * kTextChunk) text += "\x82\xa0";
  text.resize(2 * kTextChunk + 1);
  TempFile file(text);
  const Outcome o =
      upload_and_collect(sendjisfile, file.name(), static_cast<unsigned>(text.size()));
  EXPECT_EQ(o.result, static_cast<int>(text.size()));
  const std::string expected = reference_jis_encode(text.substr(0, kTextChunk - 1)) +
                               reference_jis_encode(text.substr(kTextChunk - 1, kTextChunk)) +
                               reference_jis_encode(text.substr(2 * kTextChunk - 1));
  EXPECT_EQ(o.wire, expected);
  EXPECT_EQ(reference_jis_decode(o.wire), text);
}

// A lead byte at the very end of the file goes alone, as the encoder takes it.
TEST(UploadWire, LeadByteAtTheEndOfTheFileGoesAlone) {
  TempFile file("ab\x82");
  const Outcome o = upload_and_collect(sendjisfile, file.name(), 3);
  EXPECT_EQ(o.result, 3);
  EXPECT_EQ(o.wire, "ab\x1b$B\x23\xe1\x1b(B");
}

// Mended: text that grows more than four times (half-width katakana between
// ASCII letters) still goes out; no chunk is dropped for want of room.
TEST(UploadWire, WorstCaseTextIsNotDropped) {
  std::string text;
  while (text.size() < kTextChunk)
    text +=
        "\xb1"
        "a";
  TempFile file(text);
  const Outcome o =
      upload_and_collect(sendjisfile, file.name(), static_cast<unsigned>(text.size()));
  EXPECT_EQ(o.result, static_cast<int>(kTextChunk));
  EXPECT_EQ(o.wire.size(), kTextChunk / 2 * 9);
  EXPECT_EQ(o.wire, reference_jis_encode(text));
}

// A half-width katakana before each lead byte and 0x1F grows the most: 16
// bytes for 3, each pair in a run of its own. A whole chunk of them goes out.
TEST(UploadWire, LongestFormOfZeroPairsGoesOut) {
  std::string text;
  std::string unit_wire("\x1b$B\x25\x22\x1b(B\x1b$B\x23\x00\x1b(B", 16);
  std::string expected;
  while (text.size() < kTextChunk) {
    text += "\xb1\x82\x1f";
    expected += unit_wire;
  }
  TempFile file(text);
  const Outcome o =
      upload_and_collect(sendjisfile, file.name(), static_cast<unsigned>(text.size()));
  EXPECT_EQ(o.result, static_cast<int>(kTextChunk));
  EXPECT_EQ(o.wire.size(), kTextChunk / 3 * 16);
  EXPECT_EQ(o.wire, expected);
}

}  // namespace
}  // namespace tegamix_test
