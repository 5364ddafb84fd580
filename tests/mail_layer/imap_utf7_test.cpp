// Folder names in modified UTF-7: both directions from one table, and the
// wire forms a decoder must refuse.
#include <gtest/gtest.h>

#include <string>

#include "mail/text/imap_utf7.h"

namespace {

struct Pair {
  const char* utf8;
  const char* wire;
};

// Expected wire forms: the RFC's own example first, then the base64 of the
// UTF-16BE text from Python (base64.b64encode(s.encode("utf-16-be")) with
// "=" dropped and "/" as ","), "&" and the printable ASCII around it by hand.
const Pair pairs[] = {
    // RFC 3501's example
    {"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
     "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
    // ASCII and "&"
    {"", ""},
    {"INBOX", "INBOX"},
    {"Sent Items", "Sent Items"},
    {"&", "&-"},
    {"A&B", "A&-B"},
    {"&&", "&-&-"},
    {"~!\"#$%'()*+,-./:;<=>?@[\\]^_`{|}", "~!\"#$%'()*+,-./:;<=>?@[\\]^_`{|}"},
    // Japanese folders (one, two and three bytes of left-over bits)
    {"\xE5\x8F\x97\xE4\xBF\xA1\xE7\xAE\xB1", "&U9dP4Xux-"},                 // 受信箱
    {"\xE9\x80\x81\xE4\xBF\xA1\xE6\xB8\x88\xE3\x81\xBF", "&kAFP4W4IMH8-"},  // 送信済み
    {"\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82", "&MEIwQjBCMEI-"},  // ああああ
    {"INBOX/\xE5\x8F\x97\xE4\xBF\xA1\xE7\xAE\xB1", "INBOX/&U9dP4Xux-"},
    {"\xE5\x8F\xB0&\xE5\x8C\x97", "&U,A-&-&Uxc-"},  // 台&北
    // Controls and the ends of the range
    {"a\tb", "a&AAk-b"},
    {"\x7F", "&AH8-"},
    {"\xC3\xA4", "&AOQ-"},             // ä
    {"\xEF\xBF\xBD", "&,,0-"},         // U+FFFD
    {"\xF0\x9F\x98\x80", "&2D3eAA-"},  // U+1F600, a surrogate pair
    {"\xF4\x8F\xBF\xBF", "&2,,f,w-"},  // U+10FFFF
};

TEST(ImapUtf7, EncodesEachName) {
  for (const Pair& p : pairs) {
    const auto wire = mail::imap::folder_to_wire(p.utf8);
    ASSERT_TRUE(wire.has_value()) << p.utf8;
    EXPECT_EQ(*wire, p.wire) << p.utf8;
  }
}

TEST(ImapUtf7, DecodesEachName) {
  for (const Pair& p : pairs) {
    const auto utf8 = mail::imap::folder_from_wire(p.wire);
    ASSERT_TRUE(utf8.has_value()) << p.wire;
    EXPECT_EQ(*utf8, p.utf8) << p.wire;
  }
}

TEST(ImapUtf7, RefusesWhatIsNotUtf8) {
  for (const char* bad : {
           "\x80",              // a lone continuation byte
           "\xC0\xAF",          // overlong "/"
           "\xE0\x80\xAF",      // overlong "/" again
           "\xED\xA0\x80",      // a surrogate spelt in UTF-8
           "\xF4\x90\x80\x80",  // past U+10FFFF
           "\xE5\x8F",          // cut short
           "ok\xFF",            // a byte no UTF-8 has
       })
    EXPECT_FALSE(mail::imap::folder_to_wire(bad).has_value()) << bad;
}

TEST(ImapUtf7, RefusesWhatIsNotModifiedUtf7) {
  for (const char* bad : {
           "&",             // a shift without its end
           "&U9dP4Xux",     // no "-"
           "&U9dP4Xux/-",   // "/" is "," here
           "&U9dP4Xux=-",   // no padding
           "&U9dP4Xu-",     // left-over bits not zero
           "&U9dP4XuxA-",   // a sixth of a unit left over
           "&AGE-",         // "a" spelt in base64
           "&ACY-",         // "&" spelt in base64
           "&2D3-",         // a high surrogate alone
           "&3gA-",         // a low surrogate alone
           "&2D0AQQ-",      // a high surrogate before a letter
           "\xE5\x8F\x97",  // raw UTF-8 (8-bit bytes are not allowed)
           "a\tb",          // a raw control
       })
    EXPECT_FALSE(mail::imap::folder_from_wire(bad).has_value()) << bad;
}

// Every scalar value of the Basic Multilingual Plane and a sample beyond it,
// alone and between ASCII, comes back as it went.
TEST(ImapUtf7, EveryCharacterRoundTrips) {
  auto utf8_of = [](unsigned c) {
    std::string s;
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
  };
  for (unsigned c = 0; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 0x3FF)) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string framed = "x";  // piece by piece: GCC 12 at -O3 warns on "x" + std::string
    framed.append(utf8_of(c)).append(utf8_of(c)).append("y");
    for (const std::string& name : {utf8_of(c), framed}) {
      const auto wire = mail::imap::folder_to_wire(name);
      ASSERT_TRUE(wire.has_value()) << c;
      const auto back = mail::imap::folder_from_wire(*wire);
      ASSERT_TRUE(back.has_value()) << c << " " << *wire;
      ASSERT_EQ(*back, name) << c;
    }
  }
}

}  // namespace
