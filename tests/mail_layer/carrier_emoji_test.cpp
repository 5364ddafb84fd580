// Phone pictograms as Unicode emoji: each carrier's codes by the table made
// from Unicode's EmojiSources.txt, the carrier told by the sender's domain
// where codes are shared, and every other character left alone.
#include "mail/text/carrier_emoji.h"

#include <gtest/gtest.h>

#include <string>

#include "mail/text/japanese_text.h"

namespace {

using mail::Carrier;
using std::string;

TEST(CarrierEmoji, SendersByDomain) {
  const struct {
    const char* from;
    Carrier carrier;
  } cases[] = {
      {"a@docomo.ne.jp", Carrier::docomo},    {"Name <a.b@ezweb.ne.jp>", Carrier::kddi},
      {"a@i.softbank.jp", Carrier::softbank}, {"a@t.vodafone.ne.jp", Carrier::softbank},
      {"a@example.com", Carrier::unknown},    {"a@notdocomo.ne.jp", Carrier::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(mail::carrier_of(c.from), c.carrier);
  }
}

TEST(CarrierEmoji, CodesBecomeEmoji) {
  const struct {
    const char* label;
    string sjis;  // the text as the carrier sends it, in Shift_JIS
    Carrier from;
    string shown;
  } cases[] = {
      {"DoCoMo's sun", "\xF8\x9F", Carrier::docomo, "☀"},
      {"DoCoMo's code, sender unknown (only DoCoMo has it)", "\xF8\x9F", Carrier::unknown, "☀"},
      {"au's sun", "\xF6\x60", Carrier::kddi, "☀"},
      {"SoftBank's sun", "\xF9\x8B", Carrier::softbank, "☀"},
      {"a shared code, read as the sender's", "\xF9\x8B", Carrier::docomo, "5⃣"},
      {"SoftBank's row 0xFB, where code page 932 has kanji", "\xFB\xD7", Carrier::softbank, "™"},
      {"row 0xFB from anyone else is kanji", "\xFB\xD7", Carrier::docomo, "錥"},
      {"a user-defined code no carrier uses", "\xF0\x40", Carrier::docomo, "\xEE\x80\x80"},
      {"text around them untouched",
       "a\x82\xA0\xF8\x9F"
       "b",
       Carrier::docomo, "aあ☀b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(mail::with_carrier_emoji(mail::sjis_to_utf8(c.sjis), c.from), c.shown);
  }
}

TEST(CarrierEmoji, AuInIsoTwoThousandTwentyTwoJp) {
  // Rows 0x75-0x78 are au's alone; rows 0x79-0x7C are code page 932's
  // NEC-selected rows unless au sent them.
  const string sun = mail::jis_to_utf8("\x1B$BuA\x1B(B");
  EXPECT_EQ(mail::with_carrier_emoji(sun, Carrier::unknown), "☀");
  const string beer = mail::jis_to_utf8("\x1B$ByL\x1B(B");
  EXPECT_EQ(mail::with_carrier_emoji(beer, Carrier::kddi), "🍻");
  EXPECT_EQ(mail::with_carrier_emoji(beer, Carrier::unknown), beer);
  EXPECT_EQ(mail::au_sjis_code(0x75, 0x41), 0xF660u);
  EXPECT_EQ(mail::au_sjis_code(0x7C, 0x7E), 0xF4FCu);
  EXPECT_EQ(mail::au_sjis_code(0x74, 0x21), 0u);
}

}  // namespace
