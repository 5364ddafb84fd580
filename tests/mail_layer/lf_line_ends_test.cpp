// CR LF made LF on the way to a Maildir, every other byte kept, whatever the
// pieces the bytes come in.
#include <gtest/gtest.h>

#include <string>

#include "mail/store/lf_line_ends.h"

namespace {

struct Case {
  std::string in, out;
};

// Expected by hand: each CR LF pair is one LF; nothing else changes.
const Case cases[] = {
    {"", ""},
    {"a\r\nb\r\n", "a\nb\n"},
    {"a\nb\n", "a\nb\n"},  // already LF
    {"a\rb", "a\rb"},      // a CR alone stays
    {"\r", "\r"},          // at the very end too
    {"\r\r\n", "\r\n"},    // a CR alone, then a line end
    {"\r\n\r\n", "\n\n"},
    {"\n\r", "\n\r"},  // LF CR is no line end
    {"x\r\r\r\n\r", "x\r\r\n\r"},
    {std::string("a\0\r\nb\0", 6), std::string("a\0\nb\0", 5)},  // zero bytes kept
    {"\x1b$B$3$s\x1b(B\r\n", "\x1b$B$3$s\x1b(B\n"},              // ISO-2022-JP
    {"\xe3\x81\x82\r\n\xff\xfe\r", "\xe3\x81\x82\n\xff\xfe\r"},  // 8-bit bytes
};

std::string through(const std::string& in, std::size_t piece) {
  std::string out;
  auto into = mail::sink_of([&](std::string_view bytes) {
    out.append(bytes);
    return true;
  });
  mail::LfLineEnds lf(into);
  for (std::size_t i = 0; i < in.size(); i += piece)
    EXPECT_TRUE(lf.write(std::string_view(in).substr(i, piece)));
  EXPECT_TRUE(lf.write(""));  // an empty piece changes nothing
  EXPECT_TRUE(lf.finish());
  return out;
}

TEST(LfLineEnds, KeepsEveryByteButTheCrOfCrLf) {
  for (const Case& c : cases)
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}})
      EXPECT_EQ(through(c.in, piece), c.out) << piece;
}

// A long message split at every point comes out the same.
TEST(LfLineEnds, GivesTheSameBytesWhereverThePiecesEnd) {
  std::string in;
  for (int i = 0; i < 64; ++i) in += std::string(1, static_cast<char>(i)) + "\r\n\r\r" + "\n";
  const std::string want = through(in, in.size());
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    std::string out;
    auto into = mail::sink_of([&](std::string_view bytes) {
      out.append(bytes);
      return true;
    });
    mail::LfLineEnds lf(into);
    lf.write(std::string_view(in).substr(0, cut));
    lf.write(std::string_view(in).substr(cut));
    lf.finish();
    ASSERT_EQ(out, want) << cut;
  }
}

TEST(LfLineEnds, TellsARefusal) {
  auto refuse = mail::sink_of([](std::string_view) { return false; });
  mail::LfLineEnds lf(refuse);
  EXPECT_FALSE(lf.write("abc"));
  mail::LfLineEnds at_end(refuse);
  EXPECT_TRUE(at_end.write("\r"));
  EXPECT_FALSE(at_end.finish());
}

}  // namespace
