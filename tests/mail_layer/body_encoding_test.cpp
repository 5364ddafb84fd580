// The transfer encoding of a text part (RFC 2045): 7bit only for lines of
// at most 998 octets of 7-bit bytes, otherwise quoted-printable or base64,
// whichever is shorter; every encoded line within 76 columns and the text
// read back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field_reading.h"
#include "mail/compose/body_encoding.h"
#include "mail/core/library.h"

namespace mail {
namespace {

using testing::crlf_lines;

// The text encode_body is expected to carry: CR LF after every line, the last one included, and an
// empty string for no lines at all.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string decoded(const EncodedBody& b) {
  switch (b.encoding) {
    case TransferEncoding::seven_bit:
      return b.text;
    case TransferEncoding::base64:
      return lib::bdecode(b.text);
    case TransferEncoding::quoted_printable:
      return lib::qdecode(b.text);
  }
  // Reached only by a value outside the three enumerators; the round trip then fails on the empty
  // string.
  return {};
}

// Lets the cases give Japanese as Shift_JIS bytes and still hand encode_body ISO-2022-JP.
std::string jis(std::string_view sjis) { return lib::shift2jis(sjis); }

TEST(BodyEncoding, ChoosesByTheRules) {
  const std::string kana_sjis = "\x82\xA0";  // あ
  // Converted as one string, not kana by kana, so the 2500 two-byte characters form one run of
  // 5000 bytes, far over the 998 limit.
  const std::string kana_line = [&] {
    std::string s;
    for (int i = 0; i < 2500; ++i) s += kana_sjis;
    return jis(s);
  }();
  // The choice by length can be worked out. The base64 case is 16 characters of 3 bytes plus CR
  // LF, 50 bytes, so 68 characters against 144 for the text alone in quoted-printable. In the
  // mostly ASCII case quoted-printable takes 71 characters with its line ends, base64 at least 80
  // for the 59 bytes.
  const struct {
    const char* what;
    std::vector<std::string> lines;
    // The base64 flag wins over allow_seven_bit: the case that sets both expects base64 for a
    // plain short line.
    bool allow_seven_bit, base64;
    TransferEncoding want;
  } cases[] = {
      {"short ISO-2022-JP lines",
       {jis("\x82\xA0\x82\xA2"), "ascii", ""},
       true,
       false,
       TransferEncoding::seven_bit},
      {"a line of exactly 998", {std::string(998, 'a')}, true, false, TransferEncoding::seven_bit},
      {"a line of 999 ASCII",
       {std::string(999, 'a')},
       true,
       false,
       TransferEncoding::quoted_printable},
      {"a 5000-character ISO-2022-JP line",
       {kana_line},
       true,
       false,
       TransferEncoding::quoted_printable},
      {"UTF-8 Japanese: base64 is shorter",
       {"髙橋様、お世話になっております。"},
       false,
       false,
       TransferEncoding::base64},
      {"UTF-8 mostly ASCII: quoted-printable is shorter",
       {"Dear_Takahashi_(髙橋),", "see_you_tomorrow_at_the_office."},
       false,
       false,
       TransferEncoding::quoted_printable},
      {"asked for base64", {"short"}, true, true, TransferEncoding::base64},
      {"a lone CR", {"a\rb"}, true, false, TransferEncoding::quoted_printable},
      {"no lines", {}, true, false, TransferEncoding::seven_bit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EncodedBody b = encode_body(c.lines, c.allow_seven_bit, c.base64);
    EXPECT_EQ(b.encoding, c.want);
    EXPECT_EQ(decoded(b), joined(c.lines));
    // Text sent as 7bit is left as it is and may run to 998 octets, so the 76-column limit holds
    // for the encoded forms alone.
    if (b.encoding != TransferEncoding::seven_bit) {
      for (const std::string& line : crlf_lines(b.text)) EXPECT_LE(line.size(), 76u);
      for (char ch : b.text) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u);
    }
    // Without lines the text is empty, and size() - 2 would wrap around and make substr throw.
    if (!b.text.empty()) {
      EXPECT_EQ(b.text.substr(b.text.size() - 2), "\r\n");
    }
  }
}

TEST(BodyEncoding, QuotedPrintableKeepsLineEnds) {
  // The first line has 111 characters, so it needs a soft break; the empty second line puts two
  // hard line ends in a row.
  const std::vector<std::string> lines = {"first line " + std::string(100, 'x'), "", "third"};
  const EncodedBody b = encode_body(lines, false, false);
  ASSERT_EQ(b.encoding, TransferEncoding::quoted_printable);
  // Hard line ends stay CR LF (not =0D=0A), so a reader sees three lines.
  EXPECT_EQ(b.text.find("=0D"), std::string::npos);
  EXPECT_NE(b.text.find("\r\n\r\nthird\r\n"), std::string::npos);
  EXPECT_EQ(b.text.find("=\r\n\r\n"), std::string::npos);  // no soft break before a hard one
}

TEST(BodyEncoding, SevenBitCheckNamesTheLongLine) {
  const SevenBitCheck c = check_seven_bit({"ok", std::string(1200, 'x'), std::string(5000, 'y')});
  EXPECT_EQ(c.long_line, 2u);
  EXPECT_EQ(c.long_line_octets, 1200u);
  EXPECT_FALSE(c.eight_bit);
  EXPECT_TRUE(check_seven_bit({"a", std::string(998, 'b')}).ok());
  EXPECT_TRUE(check_seven_bit({"\xE9\xAB\x99"}).eight_bit);
}

TEST(BodyEncoding, Names) {
  EXPECT_STREQ(encoding_name(TransferEncoding::seven_bit), "7bit");
  EXPECT_STREQ(encoding_name(TransferEncoding::quoted_printable), "quoted-printable");
  EXPECT_STREQ(encoding_name(TransferEncoding::base64), "base64");
}

}  // namespace
}  // namespace mail
