// A text part taken piece by piece gives the text and the problems that
// decoding it whole gives, for each transfer encoding and charset, however
// small the pieces.
#include "mail/mime/text_pieces.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mail::Part;
using mail::TextProblems;

// The part's body is a view of `body`, which must outlive it.
Part text_part(const std::string& body, const char* encoding, const char* charset) {
  // The part is filled in by hand, without a message parser, so a test can pair a body with
  // whatever encoding and charset labels it likes.
  Part p;
  p.type = "text/plain";
  p.encoding = encoding;
  // With an empty charset the parameter is left out altogether, which is how a row asks for a part
  // that carries no label.
  if (*charset) p.type_params.push_back({"charset", charset, false, {}});
  p.body = body;
  return p;
}

// A row has no expected text: the result of decoding the same part whole serves as the
// expectation.
struct Case {
  const char* what;
  const char* encoding;
  const char* charset;
  std::string body;
};

TEST(TextPieces, GiveWhatTheWholeTextGives) {
  // Each such line switches to kanji and back to ASCII before its CR LF. The last row of the table
  // breaks that habit: its line ends after the second kanji, still in kanji mode, and the third
  // follows on the next line.
  const std::string jis = "\x1b$BF|K\\8l\x1b(B abc\r\n";  // 日本語 abc
  const Case cases[] = {
      {"ISO-2022-JP lines", "7bit", "iso-2022-jp", jis + jis + "plain\r\n" + jis},
      {"ISO-2022-JP without an end of line", "7bit", "ISO-2022-JP", jis + "\x1b$BF|K\\8l\x1b(B"},
      {"UTF-8 in 8bit", "8bit", "utf-8",
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n\xe3\x81\x82\xe3\x81\x84\n\xe3\x81\x86\n"},
      {"Shift_JIS", "8bit", "shift_jis", "\x93\xfa\x96\x7b\x8c\xea\r\n\x82\xa0\r\n"},
      {"quoted-printable with soft breaks", "quoted-printable", "utf-8",
       "=E6=97=A5=E6=9C=AC=\r\n=E8=AA=9E and more=\r\n text\r\n=E3=81=82\r\n"},
      {"base64 of UTF-8 across lines", "base64", "utf-8",
       "5pel5pys6Kqe\r\n44GC44GE44GG\r\nCuOBiOOBigo=\r\n"},
      {"base64 with text after its pad", "base64", "utf-8", "YWJjCg==\r\nZGVm\r\n"},
      {"8-bit text under no label, guessed", "8bit", "", "abc\n\x93\xfa\x96\x7b\x8c\xea\n"},
      {"bytes the charset does not hold", "8bit", "utf-8", "ok\n\xff\xfe bad\nok\n"},
      {"zero bytes", "8bit", "us-ascii", std::string("a\0b\nc\n", 6)},
      {"an unknown transfer encoding", "x-strange", "us-ascii", "as it is\n"},
      {"7-bit text in a charset nobody knows", "7bit", "x-unknown", "shown\nas it is\n"},
      {"ISO-2022-JP lines that end outside ASCII", "7bit", "iso-2022-jp",
       "\x1b$BF|K\\\r\n8l\x1b(B\r\nabc\r\n"},
  };
  for (const Case& c : cases) {
    const Part p = text_part(c.body, c.encoding, c.charset);
    // This is a precondition of the comparison. A part that has to be taken whole does not belong
    // in this table, and the test stops there.
    ASSERT_TRUE(mail::text_in_pieces(p)) << c.what;
    TextProblems whole;
    // This only proves that both ways agree. A mistake shared by both would pass here and has to
    // be caught by the tests of the decoders themselves.
    const std::string want = mail::decode_text(p, whole);
    // Size 1 leaves no room for a whole multi-byte character, escape sequence or base64 group, so
    // state must carry over between pieces. Size 5 is out of step with groups of 4 and characters
    // of 3 bytes. The last size exceeds every body here, so it asks for one piece.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{1} << 20}) {
      TextProblems pieces;
      std::string got;
      // The sink may be called many times, so it appends. It copies the text at once and keeps no
      // view after it returns.
      decode_text_pieces(
          p, pieces, {}, [&](std::string_view t) { got.append(t); }, piece);
      EXPECT_EQ(got, want) << c.what << ", pieces of " << piece;
      EXPECT_EQ(pieces.invalid, whole.invalid) << c.what << ", pieces of " << piece;
      EXPECT_EQ(pieces.zero_bytes, whole.zero_bytes) << c.what;
      EXPECT_EQ(pieces.guessed, whole.guessed) << c.what;
      EXPECT_EQ(pieces.unknown_encoding, whole.unknown_encoding) << c.what;
      EXPECT_EQ(pieces.ascii_shown, whole.ascii_shown) << c.what;
      // A CR LF can fall across two pieces and must still be judged as it is in the whole text.
      EXPECT_EQ(pieces.line_ends, whole.line_ends) << c.what << ", pieces of " << piece;
      EXPECT_EQ(pieces.cp932, whole.cp932) << c.what;
    }
  }
}

TEST(TextPieces, AnUnknownCharsetPassesNothingOn) {
  const std::string body = "caf\xe9\n";  // 8-bit: no 7-bit text to show as it is
  const Part p = text_part(body, "7bit", "x-no-such-charset");
  TextProblems problems;
  std::string got;
  decode_text_pieces(
      p, problems, {}, [&](std::string_view t) { got.append(t); }, 2);
  EXPECT_TRUE(problems.unknown_charset);
  // The bytes "caf" are plain 7-bit text and would be shown if judged alone. Nothing may be handed
  // on before the later 0xE9 has been taken into account, even with pieces of 2.
  EXPECT_EQ(got, "");
}

// The body is empty, so the answers here come from the labels alone. It is a named string because
// each part only views it.
TEST(TextPieces, WideCharsetsAndUuencodeAreTakenWhole) {
  const std::string none;
  EXPECT_FALSE(mail::text_in_pieces(text_part(none, "8bit", "UTF-16LE")));
  EXPECT_FALSE(mail::text_in_pieces(text_part(none, "base64", "utf-32")));
  EXPECT_FALSE(mail::text_in_pieces(text_part(none, "x-uuencode", "us-ascii")));
  EXPECT_TRUE(mail::text_in_pieces(text_part(none, "base64", "utf-8")));
}

}  // namespace
