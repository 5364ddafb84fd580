// Transfer decodings of a part's body, a table of cases per rule: base64
// (line breaks carry no meaning, the final pad ends the data, zero bytes
// are data), quoted-printable (soft breaks, escapes, a stray "="), and
// uuencode read as base64. The oracle of each expected value is Python's
// base64, quopri and binascii modules, or the rule itself where noted.
#include <gtest/gtest.h>

#include <string>

#include "mail/mime/base64_groups.h"
#include "mail/mime/quoted_printable.h"
#include "mail/mime/uuencode.h"

namespace {

using std::string;

string S(const char* s, std::size_t n) { return string(s, n); }

struct Case {
  const char* label;
  string in;
  string out;
};

// Base64 of the bytes 0 to 255, wrapped at `width` symbols.
string wrapped_256(std::size_t width, const char* eol = "\r\n") {
  static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  string b64;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       (i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0);
    b64 += a[v >> 18 & 63];
    b64 += a[v >> 12 & 63];
    b64 += i + 1 < bytes.size() ? a[v >> 6 & 63] : '=';
    b64 += i + 2 < bytes.size() ? a[v & 63] : '=';
  }
  string out;
  for (std::size_t i = 0; i < b64.size(); i += width) out += b64.substr(i, width) + eol;
  return out;
}

string all_bytes() {
  string b;
  for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
  return b;
}

TEST(Base64Body, DecodesAcrossLineBreaksWholeGroupsOnly) {
  const Case cases[] = {
      // Line breaks carry no meaning: any width gives the same bytes.
      {"76 symbols a line", wrapped_256(76), all_bytes()},
      {"63 symbols a line (not whole groups)", wrapped_256(63), all_bytes()},
      {"one symbol a line", wrapped_256(1), all_bytes()},
      {"LF line ends", wrapped_256(21, "\n"), all_bytes()},
      {"a 63-symbol line, then 25",
       "QXhmaGZ1anJvcGFkbGFkbmdnbmZqZ3dzYWl1YnZubWthZGl1aHRlcnFISlNGZnV\r\n"
       "BamtmaHJxcGVvckxBa0ZuCg==\r\n",
       "AxfhfujropadladnggnfjgwsaiubvnmkadiuhterqHJSFfuAjkfhrqpeorLAkFn\n"},
      // The group holding the first pad is the last.
      {"an epilogue after the pad", "YWJjZA==\r\n\r\nThis is the epilogue.\r\n", "abcd"},
      {"a second text after the pad", "YQ==YWJj", "a"},
      {"a cut-off group, padded", "YWJjZA", "abcd"},
      {"one lone symbol holds no byte", "YWJjZ", "abc"},
      {"bytes outside the alphabet skipped", "YW*Jj\tZA=\x01=", "abcd"},
      {"an = where no group can end is no pad", "=YWJj", "abc"},
      // Zero bytes are data, wherever they stand in a group.
      {"zero bytes", "AAAA", S("\0\0\0", 3)},
      {"a zero byte between text", "d2UgaGF2ZQBiaW5hcnk=", S("we have\0binary", 14)},
      {"zeros in each place of a group", "YQBiAGMAAAA=", S("a\0b\0c\0\0\0", 8)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(mail::base64_bytes(c.in), c.out);
    EXPECT_EQ(mail::base64_size(c.in), static_cast<std::int64_t>(c.out.size()));
  }
}

TEST(Base64Body, TellsWhatFollowsTheFinalPad) {
  EXPECT_TRUE(mail::base64_after_pad("YWJjZA==\r\n\r\nThis is the epilogue.\r\n"));
  EXPECT_TRUE(mail::base64_after_pad("YWI=YWJj"));
  EXPECT_FALSE(mail::base64_after_pad("YWJjZA==\r\n\r\n"));
  EXPECT_FALSE(mail::base64_after_pad("YWJjZA==="));
  EXPECT_FALSE(mail::base64_after_pad("YWJj\r\nZGVm\r\n"));
}

TEST(Base64Body, HandsOnLargeBlocksOfWholeGroups) {
  const string body = wrapped_256(57);
  string joined;
  int calls = 0;
  mail::base64_blocks(body, 64, [&](const string& block) {
    ++calls;
    EXPECT_EQ(block.size() % 4, 0u);
    EXPECT_LE(block.size(), 64u + 3);
    joined += block;
  });
  EXPECT_EQ(calls, 6);  // 344 symbols in blocks of 64, not one call per line
  EXPECT_EQ(mail::base64_bytes(joined), all_bytes());
}

TEST(QuotedPrintableBody, KeepsWhatIsNoEscape) {
  const Case cases[] = {
      {"escapes", "caf=C3=A9", "caf\xC3\xA9"},
      {"lower-case escapes", "caf=c3=a9", "caf\xC3\xA9"},
      {"a soft break", "ab=\r\ncd", "abcd"},
      {"a soft break with LF", "ab=\ncd", "abcd"},
      {"a soft break after blanks", "ab= \t\r\ncd", "abcd"},
      // A soft break at the end of a part ends it, nothing more.
      {"a soft break ends the part", "ab=41w=", "abAw"},
      {"text ending in a soft break", "=E3=83=86 ok=", "\xE3\x83\x86 ok"},
      // An "=" that starts no escape is kept as written.
      {"a stray =", "http-equiv=\"content-type\"", "http-equiv=\"content-type\""},
      {"= before one hex digit", "a=4", "a=4"},
      {"= before non-hex", "x=ZZy", "x=ZZy"},
      {"=00 is a zero byte", "a=00b", S("a\0b", 3)},
      {"line ends become CR LF", "a\nb\rc", "a\r\nb\r\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(mail::qp_bytes(c.in), c.out);
  }
}

TEST(Uuencode, ReadsAsBase64) {
  // binascii.b2a_uu of each line's bytes.
  const mail::Uuencoded u =
      mail::uu_to_base64("begin 644 hello.txt\r\n.:&5L;&\\@=V]R;&0A /\\ \r\n#86)C\r\n`\r\nend\r\n");
  EXPECT_TRUE(u.begun);
  EXPECT_TRUE(u.ended);
  EXPECT_FALSE(u.damaged);
  EXPECT_EQ(u.name, "hello.txt");
  string bytes;
  for (const string& s : u.segments) bytes += mail::base64_bytes(s);
  EXPECT_EQ(bytes, S("hello world!\0\xFF"
                     "abc",
                     17));

  const mail::Uuencoded cut = mail::uu_to_base64("begin 644 x\r\n#86)C\r\n");
  EXPECT_FALSE(cut.ended);
  EXPECT_TRUE(mail::uuencoded("x-uuencode"));
  EXPECT_FALSE(mail::uuencoded("base64"));
}

}  // namespace
