// Prepared messages (RFC 5322, 2045-2047, 5321, 6152, 6531): the envelope
// from the options or the fields, Bcc gone from what is sent, raw 8-bit
// Japanese without labels made MIME in the charset a composed mail would
// use, and only what the server requires changed in a message that carries
// MIME. The oracle for decoded text is the library's own decoders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field_reading.h"
#include "mail/compose/address_list.h"
#include "mail/compose/prepared_message.h"
#include "mail/compose/transport_fit.h"
#include "mail/compose/unlabelled_text.h"
#include "mail/core/library.h"

namespace mail {
namespace {

using testing::decoded_value;
using testing::unfolded;

// Follows a message from raw text to the bytes for the server. split_message cuts it into fields
// and body, prepare_message settles sender and recipients, label_unlabelled_text and
// fit_for_transport rewrite what needs it, and outgoing_for makes the final bytes for what the
// server offers. The rewriting steps change the MessageText in place and add to a list of
// warnings, so the tests compare both the bytes and the number of warnings. This helper unfolds a
// field for comparison and gives "(none)" for a missing one, so that a lost field shows as a
// mismatch instead of a null pointer.
std::string field(const MessageText& m, const char* name) {
  const RawField* f = m.find(name);
  return f ? unfolded(f->text) : std::string("(none)");
}

TEST(PreparedMessage, SplitsAtTheBlankLineWithCrLf) {
  const MessageText m = split_message("Subject: a\n  b\nTo: x@y\n\nline\n.\n");
  ASSERT_EQ(m.fields.size(), 2u);
  EXPECT_EQ(m.fields[0].text, "Subject: a\r\n  b\r\n");
  // Only the line end of the fold goes; the two spaces that began the next line stay, hence "a  b"
  // and not "a b".
  EXPECT_EQ(m.fields[0].value(), "a  b");
  EXPECT_EQ(m.body, "line\r\n.\r\n");
  EXPECT_EQ(m.header_ended_at, 0u);
  // "From x" has no colon and so is no field: the header ends at its first line, told as 1, while
  // 0 above stands for a header that ran to its blank line.
  EXPECT_EQ(split_message("From x\nSubject: a\n").header_ended_at, 1u);
  // Line ends that are CR LF already are not doubled, and a body without a final line end is not
  // given one.
  EXPECT_EQ(split_message("To: a@b\r\n\r\nbody").bytes(), "To: a@b\r\n\r\nbody");
}

// A comma parts two addresses only outside quotes and comments: "Sato, Hanako" stays one name, so
// that row gives h@x and c@z. A group gives its members without its name, an empty group gives
// nothing, and a route before the address is dropped.
TEST(PreparedMessage, ListsTheAddressesOfAField) {
  struct Case {
    const char* value;
    std::vector<std::string> addresses;
  } cases[] = {
      {"a@x", {"a@x"}},
      {"Taro <a@x>, b@y", {"a@x", "b@y"}},
      {"\"Sato, Hanako\" <h@x> (work), c@z", {"h@x", "c@z"}},
      {"=?ISO-2022-JP?B?GyRCOzAbKEI=?= <t@x>", {"t@x"}},
      {"friends: a@x, b@y;, c@z", {"a@x", "b@y", "c@z"}},
      {"undisclosed-recipients:;", {}},
      {"<@relay.example:u@x>", {"u@x"}},
      {"a@x (comment, with comma)", {"a@x"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const ListedAddress& a : listed_addresses(c.value)) got.push_back(a.address);
    EXPECT_EQ(got, c.addresses) << c.value;
  }
  EXPECT_FALSE(listed_addresses("\xE5\xA4\xAA@example.jp")[0].ascii);
}

TEST(PreparedMessage, TakesTheEnvelopeAndDropsBcc) {
  const std::string text =
      "From: Taro <t@x>\nTo: a@x, b@x\nCc: c@x\nBcc: hidden@x\nSubject: s\n\nbody\n";
  struct Case {
    std::string sender;
    std::vector<std::string> given;
    bool from_fields;
    std::string want_sender;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}, true, "t@x", {"a@x", "b@x", "c@x", "hidden@x"}},
      {"bounce@x", {"z@x"}, false, "bounce@x", {"z@x"}},
      {"", {"a@x"}, true, "t@x", {"a@x", "b@x", "c@x", "hidden@x"}},
  };
  // In the last row a@x is both given and in To, and is wanted once: four recipients, not five. In
  // the second row the fields are not asked, so To, Cc and Bcc add nobody.
  for (const Case& c : cases) {
    Prepared p;
    std::string why;
    ASSERT_TRUE(prepare_message(text, {c.sender, c.given, c.from_fields, "", ""}, p, why)) << why;
    EXPECT_EQ(p.sender, c.want_sender);
    std::vector<std::string> got;
    for (const ListedAddress& a : p.recipients) got.push_back(a.address);
    EXPECT_EQ(got, c.want);
    // hidden@x is still among the recipients in the rows that read the fields; it is the field
    // that must be gone from the message.
    EXPECT_EQ(p.message.find("Bcc"), nullptr);
    EXPECT_TRUE(p.warnings.empty());
  }
  Prepared p;
  std::string why;
  EXPECT_TRUE(
      prepare_message("Sender: s@x\nFrom: a@x, b@x\n\n", {"", {"r@x"}, false, "", ""}, p, why));
  // From names two addresses here, so the envelope sender comes from Sender.
  EXPECT_EQ(p.sender, "s@x");
  EXPECT_FALSE(prepare_message("To: r@x\n\n", {"", {}, true, "", ""}, p, why));
  EXPECT_NE(why.find("no From"), std::string::npos) << why;
  // There is a sender, but an empty Bcc is the only recipient field, so nobody is left to send to.
  EXPECT_FALSE(prepare_message("From: a@x\nBcc: \n\n", {"", {}, true, "", ""}, p, why));
  // The last two options, a name and an address, supply the From field that the message lacks.
  // Without them the same lack was an error above.
  EXPECT_TRUE(prepare_message("To: r@x\n\n", {"", {}, true, "Taro Yamada", "t@x"}, p, why));
  EXPECT_EQ(field(p.message, "From"), "From: Taro Yamada <t@x>");
}

// Raw 8-bit text without labels: the charset read from the bytes, the
// message in ISO-2022-JP when it can hold every character, else UTF-8.
TEST(PreparedMessage, LabelsRawJapanese) {
  struct Case {
    const char* what;
    std::string subject, body;  // raw bytes
    const char* charset;
    const char* subject_utf8;
    const char* body_utf8;
  } cases[] = {
      {"Shift_JIS", "\x8c\xa9\x90\xcf", "\x82\xb1\x82\xf1\n", "ISO-2022-JP", "見積", "こん\r\n"},
      {"UTF-8", "\xe8\xa6\x8b\xe7\xa9\x8d", "\xe3\x81\x93\xe3\x82\x93\n", "ISO-2022-JP", "見積",
       "こん\r\n"},
      {"EUC-JP", "\xb8\xab\xc0\xd1", "\xa4\xb3\xa4\xf3\n", "ISO-2022-JP", "見積", "こん\r\n"},
      {"UTF-8 outside JIS X 0208", "\xe9\xab\x99", "\xf0\x9f\x98\x80\n", "UTF-8", "髙", "😀\r\n"},
  };
  for (const Case& c : cases) {
    // The raw bytes are joined in with no charset named anywhere, so the labelling has nothing but
    // the bytes to judge by. The first three rows spell the same words in three charsets and must
    // end up alike.
    MessageText m = split_message("From: a@x\nSubject: " + c.subject + "\n\n" + c.body);
    std::vector<std::string> warnings;
    ASSERT_TRUE(label_unlabelled_text(m, warnings)) << c.what;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Subject"), std::string::npos) << warnings[0];
    EXPECT_EQ(field(m, "Content-Type"),
              std::string("Content-Type: text/plain; charset=") + c.charset)
        << c.what;
    // "Subject: " is 9 characters long, so substr(9) leaves the value alone for the decoder.
    EXPECT_EQ(decoded_value(field(m, "Subject").substr(9)), c.subject_utf8) << c.what;
    const std::string cte = field(m, "Content-Transfer-Encoding");
    std::string body = m.body;
    // The encoding chosen for the body is left open and undone here by its label. The last branch
    // takes the body as plain ISO-2022-JP, so a UTF-8 body has to arrive as quoted-printable or
    // base64 to compare equal.
    if (cte.find("quoted-printable") != std::string::npos)
      body = lib::qdecode(body);
    else if (cte.find("base64") != std::string::npos)
      body = lib::bdecode(body);
    else
      body = lib::shift2utf(lib::jis2shift(body));
    EXPECT_EQ(body, c.body_utf8) << c.what << " " << cte;
  }
  // Labelled, or 7-bit throughout: left alone.
  for (const char* text :
       {"Content-Type: text/plain; charset=Shift_JIS\n\n\x82\xa0\n",
        "MIME-Version: 1.0\nSubject: \xe3\x81\x82\n\nx\n", "Subject: a\n\nb\n"}) {
    MessageText m = split_message(text);
    // A false return has to mean that no byte changed, so the whole message is kept for
    // comparison. A Content-Type or a MIME-Version field is each enough to stop the labelling,
    // even with raw 8-bit text present.
    const std::string before = m.bytes();
    std::vector<std::string> warnings;
    EXPECT_FALSE(label_unlabelled_text(m, warnings)) << text;
    EXPECT_EQ(m.bytes(), before);
  }
}

TEST(PreparedMessage, FitsOnlyThePartsThatNeedIt) {
  // 2000 is over the 998 characters that RFC 5322 allows in a line, so this text must be encoded
  // even where 8-bit is allowed.
  const std::string long_line(2000, 'a');
  // Three parts with different needs: plain ASCII, 8-bit text and three binary bytes. Without
  // 8BITMIME the second and third must change, which gives the 2 warnings in the table.
  const std::string multipart =
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\npreamble\n--b\n"
      "Content-Type: text/plain; charset=us-ascii\n\nplain\n--b\n"
      "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n"
      "\xe3\x81\x82\n--b\nContent-Type: application/octet-stream\n"
      "Content-Transfer-Encoding: binary\n\n\x01\xff\x80\n--b--\nepilogue\n";
  struct Case {
    const char* what;
    std::string text;
    bool eight_bit_allowed;
    std::size_t warnings;
  } cases[] = {
      {"a long line in plain text", "Subject: a\n\n" + long_line + "\n", true, 1},
      {"8-bit without 8BITMIME",
       "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n\n\xe3\x81\x82\n", false, 1},
      {"8-bit with 8BITMIME",
       "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n\n\xe3\x81\x82\n", true, 0},
      {"a multipart without 8BITMIME", multipart, false, 2},
      {"a multipart with 8BITMIME", multipart, true, 0},
      {"already quoted-printable", "Content-Transfer-Encoding: quoted-printable\n\n=E3=81=82\n",
       false, 0},
  };
  for (const Case& c : cases) {
    MessageText m = split_message(c.text);
    const MessageText before = m;
    std::vector<std::string> warnings;
    fit_for_transport(m, c.eight_bit_allowed, warnings);
    EXPECT_EQ(warnings.size(), c.warnings) << c.what;
    const LineFacts facts = line_facts(m.body);
    EXPECT_EQ(facts.long_line, 0u) << c.what;
    if (!c.eight_bit_allowed) {
      EXPECT_FALSE(facts.eight_bit) << c.what;
    }
    // No warning means no change at all, line by line and field by field; a silent rewrite fails
    // here.
    if (c.warnings == 0) {
      EXPECT_EQ(m.bytes(), before.bytes()) << c.what;
    }
    for (std::size_t i = 0; i < before.fields.size(); ++i) {
      // Fields are compared by position, so a new field must come after those already there.
      // Content-Transfer-Encoding is left out because fitting may have to change it, and the size
      // check covers a message that ends up with fewer fields.
      if (before.fields[i].name != "Content-Transfer-Encoding" && i < m.fields.size()) {
        EXPECT_EQ(m.fields[i].text, before.fields[i].text) << c.what;
      }
    }
  }
  // The parts that keep the rule stay byte for byte, and the others decode
  // to what they were.
  MessageText m = split_message(multipart);
  std::vector<std::string> warnings;
  fit_for_transport(m, false, warnings);
  EXPECT_NE(
      m.body.find(
          "preamble\r\n--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nplain\r\n--b\r\n"),
      std::string::npos)
      << m.body;
  // The bytes 01 FF 80 make exactly the four characters Af+A. The line end before --b-- belongs to
  // the delimiter; had it been encoded with the part, the base64 would be longer.
  EXPECT_NE(m.body.find("Content-Transfer-Encoding: base64\r\n\r\nAf+A\r\n--b--\r\nepilogue\r\n"),
            std::string::npos)
      << m.body;
  // Part 1 needed nothing, so the first warning is about part 2: the number counts the parts of
  // the message, not the warnings.
  EXPECT_NE(warnings[0].find("part 2"), std::string::npos) << warnings[0];
}

// What the fuzzer found: a multipart cut off before its closing delimiter,
// a part's file name in raw UTF-8, and 8-bit text between the parts.
TEST(PreparedMessage, FitsTheCornersOfAMultipart) {
  struct Case {
    const char* what;
    std::string text;
    const char* want;  // in the fitted body
  } cases[] = {
      {"no closing delimiter",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: "
       "text/plain\n\n\xe3\x81\x82\n",
       "Content-Transfer-Encoding: base64\r\n\r\n44GCDQo=\r\n"},
      {"a raw UTF-8 file name",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: application/pdf;"
       " name=\"\xe8\xa6\x8b.pdf\"\nContent-Transfer-Encoding: base64\n\nAA==\n--b--\n",
       "name*=UTF-8''%E8%A6%8B.pdf"},
      {"8-bit text before the first part",
       "Content-Type: multipart/mixed; boundary=b\n\n\xe3\x81\x82\n--b\n\nx\n--b--\n",
       "???\r\n--b\r\n"},
      {"a line that only starts like a delimiter",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n--bx \xe3\x81\x82\n--b--\n",
       "--b\r\nContent-Transfer-Encoding"},
  };
  for (const Case& c : cases) {
    MessageText m = split_message("MIME-Version: 1.0\n" + c.text);
    std::vector<std::string> warnings;
    fit_for_transport(m, false, warnings);
    EXPECT_FALSE(line_facts(m.body).eight_bit) << c.what << "\n" << m.body;
    EXPECT_NE(m.body.find(c.want), std::string::npos) << c.what << "\n" << m.body;
    EXPECT_FALSE(warnings.empty()) << c.what;
  }
}

TEST(PreparedMessage, AsksSmtpUtf8ForWhatNeedsIt) {
  Prepared p;
  std::string why;
  ASSERT_TRUE(prepare_message("From: a@x\nTo: \xe5\xa4\xaa@example.jp\n\nx\n",
                              {"", {}, true, "", ""}, p, why));
  Outgoing out;
  // The second flag is SMTPUTF8. A mailbox name outside ASCII has no encoded form to fall back on,
  // so the message is refused rather than changed, though preparing it succeeded.
  EXPECT_FALSE(outgoing_for(p, {true, false}, out, why));
  EXPECT_NE(why.find("SMTPUTF8"), std::string::npos);
  ASSERT_TRUE(outgoing_for(p, {true, true}, out, why)) << why;
  EXPECT_TRUE(out.smtputf8);

  // 8-bit header text of a MIME message: as it is with SMTPUTF8, as words without.
  ASSERT_TRUE(prepare_message("From: a@x\nMIME-Version: 1.0\nSubject: \xe3\x81\x82\n\nx\n",
                              {"", {"r@x"}, false, "", ""}, p, why));
  ASSERT_TRUE(outgoing_for(p, {true, true}, out, why));
  EXPECT_NE(out.bytes.find("Subject: \xe3\x81\x82\r\n"), std::string::npos);
  // The same Prepared goes out a second time for a lesser server, so outgoing_for must leave it as
  // it was. 8-bit header text can be turned into encoded words, so this time the missing SMTPUTF8
  // is no refusal.
  ASSERT_TRUE(outgoing_for(p, {true, false}, out, why));
  EXPECT_NE(out.bytes.find("Subject: =?UTF-8?B?44GC?=\r\n"), std::string::npos) << out.bytes;
  // out was used by earlier calls, one of which set this flag to true, so outgoing_for has to
  // write the flag anew each time and not only when it is needed.
  EXPECT_FALSE(out.smtputf8);
  EXPECT_EQ(out.warnings.size(), 1u);
  EXPECT_EQ(out.bytes.substr(out.bytes.size() - 3), "x\r\n");
}

}  // namespace
}  // namespace mail
