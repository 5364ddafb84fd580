// The record of stored IMAP messages: its text both ways, UIDVALIDITY
// changes, and records that are not one.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mail/imap_record.h"

namespace {

using mail::imap::RecordKey;
using mail::imap::UidRecord;

TEST(ImapRecord, ReadsWhatItWrites) {
  UidRecord r;
  std::uint32_t changed = 7;
  r.uids(RecordKey{"IMAP.Example.JP", "hanako@example.jp", "INBOX"}, 1735000000, changed) =
      {1, 2, 3, 5, 4294967295u};
  EXPECT_EQ(changed, 0u);
  r.uids(RecordKey{"imap.example.jp", "a user % with spaces", "&U9dP4Xux-"}, 9, changed) = {};
  const std::string text = r.text();
  // Hosts ignore case; fields without spaces; sets as IMAP writes them.
  EXPECT_NE(text.find("imap.example.jp hanako@example.jp INBOX 1735000000 1:3,5,4294967295\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("imap.example.jp a%20user%20%25%20with%20spaces &U9dP4Xux- 9 -\n"),
            std::string::npos)
      << text;
  UidRecord back;
  std::string error;
  ASSERT_TRUE(back.parse(text, error)) << error;
  EXPECT_EQ(back.text(), text);
  EXPECT_EQ(back.uids(RecordKey{"imap.example.jp", "hanako@example.jp", "INBOX"}, 1735000000,
                      changed),
            (std::set<std::uint32_t>{1, 2, 3, 5, 4294967295u}));
  EXPECT_EQ(changed, 0u);
}

TEST(ImapRecord, ForgetsUidsOfAnotherUidvalidity) {
  UidRecord r;
  std::string error;
  ASSERT_TRUE(r.parse("h u INBOX 100 1:10\n", error));
  std::uint32_t changed = 0;
  EXPECT_TRUE(r.uids(RecordKey{"h", "u", "INBOX"}, 101, changed).empty());
  EXPECT_EQ(changed, 100u);
  EXPECT_NE(r.text().find("h u INBOX 101 -\n"), std::string::npos);
  // Another folder, user or host is another entry.
  EXPECT_TRUE(r.uids(RecordKey{"h", "u", "Sent"}, 100, changed).empty());
  EXPECT_EQ(changed, 0u);
}

TEST(ImapRecord, RefusesWhatIsNoRecord) {
  for (const char* bad : {
           "h u INBOX 100\n",              // no set
           "h u INBOX 100 1:10 more\n",    // a field too many
           "h u INBOX 0 1\n",              // no UIDVALIDITY is 0
           "h u INBOX 100 0\n",            // nor a UID
           "h u INBOX 100 10:1\n",         // backwards
           "h u INBOX 100 1,,2\n",
           "h u INBOX 100 4294967296\n",   // past 32 bits
           "h u INBOX x 1\n",
           "h%2 u INBOX 100 1\n",          // a cut escape
           "h%zz u INBOX 100 1\n",
           "h u INBOX 100 1:4000000000\n",  // more UIDs than any folder holds
       }) {
    UidRecord r;
    std::string error;
    EXPECT_FALSE(r.parse(bad, error)) << bad;
    EXPECT_NE(error.find("line 1"), std::string::npos) << bad;
  }
  UidRecord r;
  std::string error;
  EXPECT_TRUE(r.parse("# a comment\n\nh u INBOX 100 1\n", error)) << error;
}

}  // namespace
