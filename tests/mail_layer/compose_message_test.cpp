// Whole messages (RFC 5322 and MIME framing, RFC 2046): the fields in their
// place and once, Bcc in none, the charset and transfer encoding the text
// needs with a warning when it is not ISO-2022-JP or 7bit, the parts between
// their boundaries, and the text read back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field_reading.h"
#include "mail/compose/compose.h"
#include "mail/core/library.h"

namespace mail {
namespace {

using testing::crlf_lines;
using testing::decoded_value;
using testing::unfolded;

// For texts known to be valid: a failed parse is recorded, but the caller still gets the Mailbox
// as parse_mailbox left it.
Mailbox box(const std::string& text) {
  Mailbox m;
  std::string why;
  EXPECT_TRUE(parse_mailbox(text, m, why)) << text;
  return m;
}

// A draft that composes without warnings, its text fitting both ISO-2022-JP and 7bit. Date,
// message id and boundary are fixed so that the tests can compare them exactly; each test changes
// just the members it is about.
Draft base_draft() {
  Draft d;
  d.date = "Fri, 25 Dec 2026 10:00:00 +0900";
  d.from = box("山田 太郎 <taro@example.jp>");
  d.to = {box("佐藤 花子 <hanako@example.jp>"), box("bob@example.jp")};
  d.subject = "打ち合わせの件";
  // Bare LF line ends, which must come out as CR LF. The second line begins with a dot and is
  // expected back with that single dot, not doubled as SMTP would send it.
  d.body = "山田です。\n.点で始まる行\n";
  d.message_id = "<1.2.abc@example.jp>";
  d.boundary = "=_tegamix_testboundary";
  return d;
}

// The composed message as one text, each file as "<FILE path>".
std::string whole(const Composed& c) {
  std::string out;
  // Pieces are joined in their order, and a file is named rather than read, so the attachment
  // paths in these tests need not exist.
  for (const Piece& p : c.pieces)
    out += p.kind == Piece::Kind::file_base64 ? "<FILE " + p.file->path + ">" : p.sjis;
  return out;
}

struct Message {
  std::vector<std::string> fields;  // unfolded
  std::string body;
};

// Cuts at the first empty line. It serves the whole message and also a single MIME part, which has
// the same layout of fields, empty line and body.
Message split(const std::string& text) {
  Message m;
  const std::size_t end = text.find("\r\n\r\n");
  EXPECT_NE(end, std::string::npos);
  // The + 2 keeps the CR LF that ends the last field; the + 4 below also skips the empty line.
  for (const std::string& line : crlf_lines(text.substr(0, end + 2))) {
    // A line that starts with a space continues the field before it. The space is kept when
    // joining, so only the line break of the fold is removed.
    if (!line.empty() && line[0] == ' ')
      m.fields.back() += line;
    else
      m.fields.push_back(line);
  }
  m.body = text.substr(end + 4);
  return m;
}

// The unfolded value of the one field of that name; "?" when it is not
// there once.
std::string field(const Message& m, const std::string& name) {
  // Stays "?" if nothing matches, which is how the tests check that a field such as Bcc is absent.
  std::string value = "?";
  int count = 0;
  for (const std::string& f : m.fields) {
    // The colon is part of the comparison and the match starts at the first character, so asking
    // for "To" finds neither "Reply-To" nor a longer name that begins with To. Case matters.
    if (f.size() > name.size() && f.compare(0, name.size() + 1, name + ":") == 0) {
      ++count;
      value = f.substr(name.size() + 1);
      // Takes off one space and no more, so a superfluous second one would show up in the
      // comparison.
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    }
  }
  // A field present twice gives "?" as well, so every comparison with a real value also proves
  // that the field occurs once.
  return count == 1 ? value : "?";
}

// Undoes the transfer encoding first, then the charset. An encoding other than base64 or
// quoted-printable leaves the body as it is, which suits 7bit.
std::string decoded_text(const std::string& body, const std::string& type,
                         const std::string& encoding) {
  std::string bytes = encoding == "base64"             ? lib::bdecode(body)
                      : encoding == "quoted-printable" ? lib::qdecode(body)
                                                       : body;
  // The library goes from ISO-2022-JP to UTF-8 by way of Shift_JIS. The charset is searched for
  // within type, so a full Content-Type value or the bare name will do.
  if (type.find("ISO-2022-JP") != std::string::npos) return lib::shift2utf(lib::jis2shift(bytes));
  return bytes;
}

// What must hold for the whole text whatever the draft: lines of at most 998 octets, 7-bit bytes
// without zero, and CR and LF only as a pair.
void expect_well_formed(const std::string& text) {
  for (const std::string& line : crlf_lines(text)) EXPECT_LE(line.size(), 998u);
  // ASSERT stops at the first such byte instead of reporting one failure for each byte of a
  // wrongly encoded text.
  for (char c : text) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << "an 8-bit byte";
  EXPECT_EQ(text.find('\0'), std::string::npos);
  // Every CR is followed by LF and every LF follows a CR.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR as the very last character fails here without reading out of range, because a const
    // string yields a zero byte at index size().
    if (text[i] == '\r') {
      EXPECT_EQ(text[i + 1], '\n') << i;
    }
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << i;
    }
  }
}

TEST(ComposeMessage, HeaderFields) {
  Draft d = base_draft();
  d.cc = {box("\"Suzuki, Ichiro\" <ichiro@example.jp>")};
  d.reply_to = {box("Office <office@example.jp>")};
  UserField f;
  std::string why;
  ASSERT_TRUE(parse_user_field("X-Priority: 1", f, why));
  d.fields.push_back(f);
  ASSERT_TRUE(parse_user_field("Organization: 株式会社テスト", f, why));
  // push_back stores a copy, so f could be filled again for the second field.
  d.fields.push_back(f);
  const Composed c = compose_message(d);
  const std::string text = whole(c);
  expect_well_formed(text);
  const Message m = split(text);
  EXPECT_EQ(field(m, "Date"), d.date);
  EXPECT_EQ(decoded_value(field(m, "From")), "山田 太郎 <taro@example.jp>");
  EXPECT_EQ(decoded_value(field(m, "To")), "佐藤 花子 <hanako@example.jp>, <bob@example.jp>");
  // Compared without decoding: the comma calls for a quoted string, but an ASCII name needs no
  // encoded word.
  EXPECT_EQ(field(m, "Cc"), "\"Suzuki, Ichiro\" <ichiro@example.jp>");
  EXPECT_EQ(field(m, "Reply-To"), "Office <office@example.jp>");
  EXPECT_EQ(decoded_value(field(m, "Subject")), "打ち合わせの件");
  EXPECT_EQ(field(m, "Message-ID"), d.message_id);
  EXPECT_EQ(field(m, "X-Priority"), "1");
  EXPECT_EQ(decoded_value(field(m, "Organization")), "株式会社テスト");
  EXPECT_EQ(field(m, "MIME-Version"), "1.0");
  EXPECT_EQ(field(m, "Content-Type"), "text/plain; charset=ISO-2022-JP");
  EXPECT_EQ(field(m, "Content-Transfer-Encoding"), "7bit");
  EXPECT_EQ(field(m, "Bcc"), "?");
  // The header is held to 76 columns, stricter than the 998 that expect_well_formed allows.
  for (const std::string& line : crlf_lines(text.substr(0, text.find("\r\n\r\n"))))
    EXPECT_LE(line.size(), 76u) << line;
  EXPECT_TRUE(c.warnings.empty());
}

// One draft and what must come of it. The subject and body settle the charset together, so a
// subject with 髙 turns even an ASCII body into UTF-8, though that body still goes as 7bit.
struct BodyCase {
  const char* what;
  std::string subject, body;
  UserCharset body_charset;
  bool base64;
  std::string charset, encoding;    // of the text part
  std::string want_body;            // UTF-8, CR LF
  // Empty means that no warning at all may be given.
  std::vector<std::string> warned;  // pieces that some warning must hold
};

std::string repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(ComposeMessage, CharsetAndTransferEncoding) {
  // The octet counts in the warnings follow from the text. 5000 kana in ISO-2022-JP are 10000
  // bytes plus a three-byte escape at each end, 10006; 2000 times 髙 in UTF-8 is 2000 * 3 = 6000. A
  // byte order mark is dropped, an invalid byte comes back as U+FFFD, and a last line without a
  // line end gains one.
  const BodyCase cases[] = {
      {"JIS X 0208 text",
       "件名",
       "本文です。\n",
       UserCharset::utf8,
       false,
       "ISO-2022-JP",
       "7bit",
       "本文です。\r\n",
       {}},
      {"an IBM extension in the body",
       "件名",
       "一行目\n髙橋様\n",
       UserCharset::utf8,
       false,
       "UTF-8",
       "base64",
       "一行目\r\n髙橋様\r\n",
       {"line 2 of the body", "U+9AD9", "UTF-8", "base64"}},
      {"an IBM extension in the subject",
       "髙橋様へ",
       "ascii only\n",
       UserCharset::utf8,
       false,
       "UTF-8",
       "7bit",
       "ascii only\r\n",
       {"the subject", "U+9AD9", "UTF-8"}},
      {"an emoji",
       "件名",
       "笑顔\xF0\x9F\x98\x80\n",
       UserCharset::utf8,
       false,
       "UTF-8",
       "base64",
       "笑顔\xF0\x9F\x98\x80\r\n",
       {"line 1 of the body", "U+1F600"}},
      {"code page 932 body",
       "件名",
       "\x96\x7B\x95\xB6\r\n",
       UserCharset::cp932,
       false,
       "ISO-2022-JP",
       "7bit",
       "本文\r\n",
       {}},
      {"code page 932 body with 0xFBFC",
       "件名",
       "\xFB\xFC\x8B\xB4\r\n",
       UserCharset::cp932,
       false,
       "UTF-8",
       "base64",
       "髙橋\r\n",
       {"U+9AD9"}},
      {"a 5000-character line",
       "件名",
       repeat("あ", 5000) + "\n",
       UserCharset::utf8,
       false,
       "ISO-2022-JP",
       "quoted-printable",
       repeat("あ", 5000) + "\r\n",
       {"line 1 of the body", "10006 octets", "quoted-printable"}},
      {"a 5000-character ASCII line",
       "subject",
       std::string(5000, 'x') + "\n",
       UserCharset::utf8,
       false,
       "ISO-2022-JP",
       "quoted-printable",
       std::string(5000, 'x') + "\r\n",
       {"line 1", "5000 octets", "quoted-printable"}},
      {"a long line in UTF-8",
       "件名",
       repeat("髙", 2000),
       UserCharset::utf8,
       false,
       "UTF-8",
       "base64",
       repeat("髙", 2000) + "\r\n",
       {"line 1 of the body is 6000 octets", "base64"}},
      {"base64 asked for",
       "件名",
       "本文\n",
       UserCharset::utf8,
       true,
       "ISO-2022-JP",
       "base64",
       "本文\r\n",
       {}},
      {"a byte order mark",
       "件名",
       "\xEF\xBB\xBF本文\n",
       UserCharset::utf8,
       false,
       "ISO-2022-JP",
       "7bit",
       "本文\r\n",
       {}},
      {"no body", "件名", "", UserCharset::utf8, false, "ISO-2022-JP", "7bit", "", {}},
      {"invalid UTF-8",
       "件名",
       "a\xFF"
       "b\n",
       UserCharset::utf8,
       false,
       "UTF-8",
       "quoted-printable",
       "a\xEF\xBF\xBD"
       "b\r\n",
       {"line 1 of the body holds bytes that are no UTF-8 character"}},
  };
  for (const BodyCase& bc : cases) {
    SCOPED_TRACE(bc.what);
    Draft d = base_draft();
    d.subject = bc.subject;
    d.body = bc.body;
    d.body_charset = bc.body_charset;
    d.base64 = bc.base64;
    const Composed c = compose_message(d);
    const std::string text = whole(c);
    expect_well_formed(text);
    const Message m = split(text);
    const std::string type = field(m, "Content-Type");
    EXPECT_EQ(type, "text/plain; charset=" + bc.charset);
    EXPECT_EQ(field(m, "Content-Transfer-Encoding"), bc.encoding);
    EXPECT_EQ(c.iso2022jp, bc.charset == "ISO-2022-JP");
    // Decoding by the declared charset and encoding ties the labels to the bytes: a wrong label
    // would give other text.
    EXPECT_EQ(decoded_text(m.body, type, bc.encoding), bc.want_body);
    EXPECT_EQ(decoded_value(field(m, "Subject")), bc.subject);
    // The warnings are joined because the expected pieces may be spread over several of them, in
    // no set order.
    std::string all;
    for (const std::string& w : c.warnings) all += w + "\n";
    for (const std::string& piece : bc.warned)
      EXPECT_NE(all.find(piece), std::string::npos) << piece << " in " << all;
    // Only cases without expected pieces catch a superfluous warning; the others check that their
    // pieces are present.
    if (bc.warned.empty()) {
      EXPECT_TRUE(c.warnings.empty()) << all;
    }
  }
}

TEST(ComposeMessage, NamesThatIso2022JpLacksGoAsUtf8Words) {
  Draft d = base_draft();
  d.to = {box("髙橋 一郎 <ichiro@example.jp>")};
  const Composed c = compose_message(d);
  EXPECT_TRUE(c.iso2022jp);  // the subject and body decide the message's charset
  const Message m = split(whole(c));
  // Looks at the raw field, since the decoded value would read the same whichever charset the word
  // used.
  EXPECT_NE(field(m, "To").find("=?UTF-8?B?"), std::string::npos);
  EXPECT_EQ(decoded_value(field(m, "To")), "髙橋 一郎 <ichiro@example.jp>");
}

TEST(ComposeMessage, MultipartFraming) {
  Draft d = base_draft();
  // Path, name and size of each. The second has size 0, and two of the names need encoding.
  d.attachments = {{"/tmp/a.pdf", "見積書.pdf", 10},
                   {"/tmp/empty.txt", "empty.txt", 0},
                   {"/tmp/f.eml", "転送.eml", 5}};
  const Composed c = compose_message(d);
  const std::string text = whole(c);
  expect_well_formed(text);
  const Message m = split(text);
  EXPECT_EQ(field(m, "Content-Type"), "multipart/mixed; boundary=\"" + d.boundary + "\"");
  // The transfer encoding belongs to the parts; with a boundary the message header carries none.
  EXPECT_EQ(field(m, "Content-Transfer-Encoding"), "?");

  // The body: a preamble, then parts each opened by "--B" on a line of its
  // own, and "--B--" at the end.
  const std::vector<std::string> lines = crlf_lines(m.body);
  std::vector<std::size_t> opens;
  std::size_t close = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Whole lines are compared, so a boundary that merely occurs inside a line would not count as
    // a delimiter.
    if (lines[i] == "--" + d.boundary) opens.push_back(i);
    if (lines[i] == "--" + d.boundary + "--") close = i;
  }
  // The text and three attachments. ASSERT, because part() below indexes opens without a check.
  ASSERT_EQ(opens.size(), 4u);
  // Nothing may follow the closing delimiter.
  EXPECT_EQ(close, lines.size() - 1);
  // Rebuilds part k from the lines between its delimiter and the next one, or the closing one for
  // the last part.
  auto part = [&](std::size_t k) {
    std::string p;
    const std::size_t end = k + 1 < opens.size() ? opens[k + 1] : close;
    for (std::size_t i = opens[k] + 1; i < end; ++i) p += lines[i] + "\r\n";
    // The CR LF before a delimiter belongs to the delimiter.
    return p.substr(0, p.size() - 2);
  };
  const Message text_part = split(part(0));
  EXPECT_EQ(field(text_part, "Content-Type"), "text/plain; charset=ISO-2022-JP");
  EXPECT_EQ(decoded_text(text_part.body, "ISO-2022-JP", "7bit"), "山田です。\r\n.点で始まる行\r\n");
  // An empty file gets its part and fields but no content. The .eml goes as
  // application/octet-stream; MIME does not allow base64 on message/rfc822, and the attachments
  // here are sent in base64.
  const struct {
    std::string type, name, file;
  } want[] = {
      {"application/pdf", "見積書.pdf", "<FILE /tmp/a.pdf>"},
      {"text/plain", "empty.txt", ""},
      {"application/octet-stream", "転送.eml", "<FILE /tmp/f.eml>"},
  };
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(want[k].name);
    // Part 0 is the text, so attachment k is part k + 1.
    const Message p = split(part(k + 1));
    const std::string type = field(p, "Content-Type");
    EXPECT_EQ(type.substr(0, type.find(';')), want[k].type);
    const std::size_t quote = type.find("name=\"");
    // Has to stop here: with npos the offsets below would wrap around and cut out unrelated text.
    ASSERT_NE(quote, std::string::npos) << type;
    // The 6 is the length of name=" including its quote; the value runs from there to the next
    // quote.
    const std::string inner = type.substr(quote + 6, type.find('"', quote + 6) - quote - 6);
    EXPECT_EQ(decoded_value(inner), want[k].name) << type;
    EXPECT_EQ(field(p, "Content-Transfer-Encoding"), "base64");
    EXPECT_EQ(field(p, "Content-Disposition").substr(0, 11), "attachment;");
    EXPECT_EQ(p.body, want[k].file);
  }
  for (const Piece& p : c.pieces) {
    if (p.kind == Piece::Kind::text) {
      // A text piece ends at a line end, so the piece that follows, a file's base64 among them,
      // starts on a line of its own.
      EXPECT_EQ(p.sjis.substr(p.sjis.size() - 2), "\r\n");
    }
  }
}

TEST(ComposeMessage, EnvelopeRecipients) {
  Draft d = base_draft();
  // bob is also in To and cc is also in Bcc, to show that a repeated address is kept once.
  d.cc = {box("Cc <cc@example.jp>"), box("bob@example.jp")};
  const std::vector<std::string> got =
      envelope_recipients(d, {box("hidden@example.jp"), box("cc@example.jp")});
  // The order is To, Cc, then Bcc, an address standing where it first occurs, and display names
  // are left out.
  EXPECT_EQ(got, (std::vector<std::string>{"hanako@example.jp", "bob@example.jp", "cc@example.jp",
                                           "hidden@example.jp"}));
  // Whoever is only in Bcc is named in no field.
  EXPECT_EQ(whole(compose_message(d)).find("hidden"), std::string::npos);
}

TEST(ComposeMessage, BodyCharsetDetection) {
  // Detection takes UTF-8 where the bytes are valid as such, which plain ASCII is too. The same
  // word in Shift_JIS starts with 0x96, a byte that cannot begin a UTF-8 character, so it is read
  // as code page 932.
  EXPECT_EQ(body_charset_of("本文", BodyCharset::auto_detect), UserCharset::utf8);
  EXPECT_EQ(body_charset_of("\x96\x7B\x95\xB6", BodyCharset::auto_detect), UserCharset::cp932);
  EXPECT_EQ(body_charset_of("ascii", BodyCharset::auto_detect), UserCharset::utf8);
  // A charset the user names is taken without looking at the text, even where detection would
  // decide otherwise, as in this line and the next.
  EXPECT_EQ(body_charset_of("本文", BodyCharset::shift_jis), UserCharset::cp932);
  EXPECT_EQ(body_charset_of("\x96\x7B", BodyCharset::utf8), UserCharset::utf8);
}

}  // namespace
}  // namespace mail
