// The IMAP client against scripted servers: what it sends for each step,
// and what it makes of the replies, good and bad.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mail/protocols/imap.h"
#include "mail_layer/imap_text_input.h"

namespace {

using imap_test::TextInput;
using mail::imap::Client;
using mail::imap::Status;

struct Conversation {
  explicit Conversation(std::string server, std::size_t piece = 4096)
      : in(std::move(server), piece) {}
  TextInput in;
  std::string sent;
  mail::CallSink<std::function<bool(std::string_view)>> sends{[this](std::string_view bytes) {
    sent.append(bytes);
    return true;
  }};
  Client client{sends, in};
};

// Keeps bodies in memory, one per begin, and says what happened.
class Bodies : public mail::imap::BodySink {
 public:
  class Into : public mail::ByteSink {
   public:
    bool write(std::string_view bytes) override {
      if (text.size() + bytes.size() > refuse_over) return false;
      text.append(bytes);
      return true;
    }
    std::string text;
    std::size_t refuse_over = SIZE_MAX;
  };
  mail::ByteSink* begin(std::uint64_t size, std::string&) override {
    log += "begin " + std::to_string(size) + ";";
    current = Into{};
    current.refuse_over = refuse_over;
    return &current;
  }
  bool keep(std::uint32_t uid, std::string&) override {
    log += "keep " + std::to_string(uid) + ";";
    kept[uid] = current.text;
    return true;
  }
  void drop() override { log += "drop;"; }
  std::string why() const override { return "the disk is full"; }
  std::uint64_t most() const override { return most_bytes; }
  std::uint64_t most_bytes = UINT64_MAX;
  std::string log;
  std::map<std::uint32_t, std::string> kept;
  Into current;
  std::size_t refuse_over = SIZE_MAX;
};

TEST(ImapClient, TakesTheGreetingsCapabilities) {
  Conversation c("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] ready\r\n");
  bool pre = true;
  ASSERT_TRUE(c.client.greeting(pre).ok());
  EXPECT_FALSE(pre);
  EXPECT_TRUE(c.client.has("auth=plain"));
  EXPECT_TRUE(c.client.has("SASL-IR"));
  EXPECT_FALSE(c.client.has("STARTTLS"));
  EXPECT_EQ(c.sent, "");
}

TEST(ImapClient, RefusesWhatIsNoGreeting) {
  for (const char* server : {"* BYE too busy\r\n", "a1 OK hello\r\n", "+ hello\r\n",
                             "* 3 EXISTS\r\n", "SSH-2.0-OpenSSH\r\n", ""}) {
    Conversation c(server);
    bool pre = false;
    EXPECT_FALSE(c.client.greeting(pre).ok()) << server;
  }
}

TEST(ImapClient, LogsInWithPlainInTheFirstLine) {
  Conversation c(
      "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] ready\r\n"
      "t1 OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in\r\n");
  bool pre;
  c.client.greeting(pre);
  ASSERT_TRUE(c.client.log_in("alice", "secret").ok());
  // base64 of "\0alice\0secret", from Python's base64.b64encode
  EXPECT_EQ(c.sent, "t1 AUTHENTICATE PLAIN AGFsaWNlAHNlY3JldA==\r\n");
  EXPECT_TRUE(c.client.has("UIDPLUS"));
}

TEST(ImapClient, LogsInWithPlainAfterTheGoAhead) {
  Conversation c("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n+ \r\nt1 OK Logged in\r\n");
  bool pre;
  c.client.greeting(pre);
  ASSERT_TRUE(c.client.log_in("alice", "secret").ok());
  EXPECT_EQ(c.sent, "t1 AUTHENTICATE PLAIN\r\nAGFsaWNlAHNlY3JldA==\r\n");
}

TEST(ImapClient, LogsInWithLoginQuotingOrSendingLiterals) {
  {
    Conversation c("* OK [CAPABILITY IMAP4rev1] ready\r\nt1 OK Logged in\r\n");
    bool pre;
    c.client.greeting(pre);
    ASSERT_TRUE(c.client.log_in("al\"ice", "se\\cret").ok());
    EXPECT_EQ(c.sent, "t1 LOGIN \"al\\\"ice\" \"se\\\\cret\"\r\n");
  }
  {
    // "パス" in UTF-8 is 6 bytes: a literal, sent after the go-ahead
    Conversation c("* OK [CAPABILITY IMAP4rev1] ready\r\n+ go on\r\nt1 OK Logged in\r\n");
    bool pre;
    c.client.greeting(pre);
    ASSERT_TRUE(c.client.log_in("alice", "\xE3\x83\x91\xE3\x82\xB9").ok());
    EXPECT_EQ(c.sent, "t1 LOGIN \"alice\" {6}\r\n\xE3\x83\x91\xE3\x82\xB9\r\n");
  }
  {
    // A refusal of the literal ends the command there.
    Conversation c("* OK [CAPABILITY IMAP4rev1] ready\r\nt1 NO too long\r\n");
    bool pre;
    c.client.greeting(pre);
    const Status s = c.client.log_in("alice", "\xE3\x83\x91\xE3\x82\xB9");
    EXPECT_EQ(s.is, Status::Is::no);
    EXPECT_EQ(c.sent, "t1 LOGIN \"alice\" {6}\r\n");
  }
}

TEST(ImapClient, SendsNoPasswordWhereLoginIsDisabled) {
  Conversation c("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n");
  bool pre;
  c.client.greeting(pre);
  const Status s = c.client.log_in("alice", "secret");
  EXPECT_EQ(s.is, Status::Is::no);
  EXPECT_EQ(c.sent, "");
}

TEST(ImapClient, NeverShowsTheSecretInAStatus) {
  Conversation c(
      "* OK [CAPABILITY IMAP4rev1] ready\r\nt1 NO [AUTHENTICATIONFAILED] Authentication "
      "failed.\r\n");
  bool pre;
  c.client.greeting(pre);
  const Status s = c.client.log_in("alice", "secret");
  EXPECT_EQ(s.is, Status::Is::no);
  EXPECT_EQ(s.text.find("secret"), std::string::npos);
}

TEST(ImapClient, RefusesBytesThatCameWithTheTlsGoAhead) {
  Conversation ok("t1 OK Begin TLS negotiation now\r\n");
  EXPECT_TRUE(ok.client.starttls().ok());
  Conversation injected(
      "t1 OK Begin TLS negotiation now\r\n* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN]\r\n");
  EXPECT_EQ(injected.client.starttls().is, Status::Is::broken);
}

TEST(ImapClient, SelectsAndReadsTheFolderState) {
  Conversation c(
      "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n"
      "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Flags permitted.\r\n"
      "* 3 EXISTS\r\n* 0 RECENT\r\n"
      "* OK [UIDVALIDITY 1735000000] UIDs valid\r\n* OK [UIDNEXT 8] Predicted next UID\r\n"
      "t1 OK [READ-WRITE] Select completed.\r\n");
  mail::imap::Mailbox box;
  ASSERT_TRUE(c.client.select("&U9dP4Xux-", false, box).ok());
  EXPECT_EQ(c.sent, "t1 SELECT \"&U9dP4Xux-\"\r\n");
  EXPECT_EQ(box.exists, 3u);
  EXPECT_EQ(box.uidvalidity, 1735000000u);
  EXPECT_EQ(box.uidnext, 8u);
}

TEST(ImapClient, ListsMessagesByUidWithTheirDeletedMark) {
  Conversation c(
      "* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n"
      "* 2 FETCH (FLAGS (\\Deleted \\Seen) UID 6)\r\n"
      "* 1 FETCH (FLAGS (\\Seen \\Flagged))\r\n"  // unasked: no UID
      "* 3 FETCH (UID 7 FLAGS ())\r\n"
      "* 4 EXISTS\r\n"
      "t1 OK Fetch completed.\r\n");
  mail::imap::Listing listed;
  ASSERT_TRUE(c.client.list_messages(listed).ok());
  EXPECT_EQ(c.sent, "t1 UID FETCH 1:* (UID FLAGS)\r\n");
  EXPECT_EQ(listed.uids, (std::vector<std::uint32_t>{4, 6, 7}));
  EXPECT_EQ(listed.deleted, std::vector<std::uint32_t>{6});
  EXPECT_FALSE(listed.marked_deleted(4));
  EXPECT_TRUE(listed.marked_deleted(6));
  EXPECT_TRUE(listed.holds(7));
  EXPECT_FALSE(listed.holds(5));
}

TEST(ImapClient, AListingOutOfOrderOrWithAUidTwiceIsSortedAndCountsEachOnce) {
  Conversation c(
      "* 3 FETCH (UID 9 FLAGS ())\r\n"
      "* 1 FETCH (UID 2 FLAGS ())\r\n"
      "* 2 FETCH (UID 5 FLAGS ())\r\n"
      "* 2 FETCH (UID 5 FLAGS (\\Deleted))\r\n"
      "t1 OK Fetch completed.\r\n");
  mail::imap::Listing listed;
  ASSERT_TRUE(c.client.list_messages(listed, 3).ok());
  EXPECT_EQ(listed.uids, (std::vector<std::uint32_t>{2, 5, 9}));
  EXPECT_EQ(listed.deleted, std::vector<std::uint32_t>{5});
}

TEST(ImapClient, ListsFolders) {
  Conversation c(
      "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
      "* LIST (\\HasNoChildren) \"/\" \"&U9dP4Xux-\"\r\n"
      "* LIST (\\Noselect \\HasChildren) \"/\" {7}\r\nArchive\r\n"
      "t1 OK List completed.\r\n");
  std::vector<mail::imap::ListedFolder> folders;
  ASSERT_TRUE(c.client.list_folders(folders).ok());
  EXPECT_EQ(c.sent, "t1 LIST \"\" \"*\"\r\n");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].wire, "INBOX");
  EXPECT_EQ(folders[1].wire, "&U9dP4Xux-");
  EXPECT_TRUE(folders[1].selectable);
  EXPECT_EQ(folders[2].wire, "Archive");
  EXPECT_FALSE(folders[2].selectable);
}

TEST(ImapClient, FetchesBodiesWhateverTheOrderOfTheItems) {
  Conversation c(
      "* 1 FETCH (UID 4 BODY[] {5}\r\na\r\nb\n)\r\n"
      "* 2 FETCH (BODY[] {3}\r\nxyz UID 6)\r\n"
      "* 2 FETCH (FLAGS (\\Seen))\r\n"
      "t1 OK Fetch completed.\r\n",
      2);
  Bodies bodies;
  std::vector<std::uint32_t> kept;
  ASSERT_TRUE(c.client.fetch({4, 6}, bodies, kept).ok());
  EXPECT_EQ(c.sent, "t1 UID FETCH 4,6 (UID RFC822.SIZE BODY.PEEK[])\r\n");
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{4, 6}));
  EXPECT_EQ(bodies.kept[4], "a\r\nb\n");
  EXPECT_EQ(bodies.kept[6], "xyz");
  EXPECT_EQ(bodies.log, "begin 5;keep 4;begin 3;keep 6;");
}

// A body longer than a message may take, or than twice the size the server
// gave it and 64 KiB, is refused before a byte of it is read, and breaks
// the reply: the server is not believed further.
TEST(ImapClient, RefusesABodyLongerThanAllowedOrAnnounced) {
  const struct {
    const char* server;
    std::uint64_t most;
    const char* why;
  } cases[] = {
      {"* 1 FETCH (UID 4 BODY[] {100000000000000}\r\nabc", std::uint64_t{1} << 40,
       "message UID 4 comes with a body of 100000000000000 bytes, more than the 1099511627776"},
      {"* 1 FETCH (UID 4 BODY[] {18446744073709551615}\r\nabc", 256 << 20,
       "message UID 4 comes with a body of 18446744073709551615 bytes, more than the 268435456"},
      {"* 1 FETCH (UID 4 RFC822.SIZE 10 BODY[] {65557}\r\nabc", UINT64_MAX,
       "message UID 4 comes with a body of 65557 bytes, more than the 65556"},
      {"* 1 FETCH (BODY[] {11}\r\nabc", 10,
       "a message comes with a body of 11 bytes, more than the 10"},
  };
  for (const auto& c : cases) {
    Conversation conversation(c.server);
    Bodies bodies;
    bodies.most_bytes = c.most;
    std::vector<std::uint32_t> kept;
    const Status s = conversation.client.fetch({4}, bodies, kept);
    EXPECT_EQ(s.is, Status::Is::broken) << c.server;
    EXPECT_EQ(s.text.find(c.why), 0u) << s.text;
    EXPECT_EQ(bodies.log, "") << c.server;
    EXPECT_TRUE(kept.empty());
  }
  // Within both: taken.
  Conversation fits("* 1 FETCH (UID 4 RFC822.SIZE 3 BODY[] {5}\r\na\nb\nc)\r\nt1 OK\r\n");
  Bodies bodies;
  bodies.most_bytes = 5;
  std::vector<std::uint32_t> kept;
  EXPECT_TRUE(fits.client.fetch({4}, bodies, kept).ok());
  EXPECT_EQ(bodies.kept[4], "a\nb\nc");
}

TEST(ImapClient, ListsTheSizesOfMessagesLargerThanAsked) {
  Conversation c(
      "* 1 FETCH (UID 4 FLAGS () RFC822.SIZE 100)\r\n"
      "* 2 FETCH (UID 6 RFC822.SIZE 268435457 FLAGS ())\r\n"
      "* 3 FETCH (UID 7 FLAGS () RFC822.SIZE 99999999999999999999999)\r\n"  // no number that fits
      "* 4 FETCH (UID 9 FLAGS ())\r\n"                                      // none given
      "t1 OK done\r\n");
  mail::imap::Listing listed;
  ASSERT_TRUE(c.client.list_messages(listed, 4, 256 << 20).ok());
  EXPECT_EQ(c.sent, "t1 UID FETCH 1:* (UID FLAGS RFC822.SIZE)\r\n");
  EXPECT_EQ(listed.uids, (std::vector<std::uint32_t>{4, 6, 7, 9}));
  using Large = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  EXPECT_EQ(listed.large, (Large{{6, 268435457}, {7, UINT64_MAX}}));
}

TEST(ImapClient, DropsBodiesNotAskedForAndToleratesMissingOnes) {
  Conversation c(
      "* 1 FETCH (UID 9 BODY[] {1}\r\nq)\r\n"  // never asked for
      "* 2 FETCH (UID 4 BODY[] {1}\r\nr)\r\n"
      "* 3 FETCH (UID 4 BODY[] {1}\r\ns)\r\n"  // the same once more
      "* 4 FETCH (UID 5 BODY[] NIL)\r\n"       // gone meanwhile
      "t1 NO Some messages could not be FETCHed\r\n");
  Bodies bodies;
  std::vector<std::uint32_t> kept;
  const Status s = c.client.fetch({4, 5, 8}, bodies, kept);
  EXPECT_EQ(s.is, Status::Is::no);
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(bodies.kept[4], "r");
  EXPECT_EQ(bodies.log, "begin 1;drop;begin 1;keep 4;begin 1;drop;");
}

TEST(ImapClient, DropsABodyThatDidNotComeWhole) {
  struct Cut {
    const char* server;
    const char* log;
  };
  const Cut cuts[] = {
      {"* 1 FETCH (UID 4 BODY[] {10}\r\nabc", "begin 10;drop;"},  // closed inside the body
      {"* 1 FETCH (UID 4 BODY[] {3}\r\nabc", "begin 3;drop;"},    // closed before the rest
      {"* 1 FETCH (UID 4 BODY[] {3}\r\nabc BODY[] {1}\r\nd)\r\nt1 OK\r\n", "begin 3;drop;"},
      {"* 1 FETCH (UID 4 BODY[] {3}\r\nabc )(\r\nt1 OK\r\n", "begin 3;drop;"},  // nonsense
  };
  for (const Cut& cut : cuts) {
    Conversation c(cut.server);
    Bodies bodies;
    std::vector<std::uint32_t> kept;
    const Status s = c.client.fetch({4}, bodies, kept);
    EXPECT_EQ(s.is, Status::Is::broken) << cut.server;
    EXPECT_TRUE(kept.empty()) << cut.server;
    EXPECT_EQ(bodies.log, cut.log) << cut.server;
  }
}

TEST(ImapClient, SaysWhyABodyCouldNotBeKept) {
  Conversation c("* 1 FETCH (UID 4 BODY[] {10}\r\n0123456789)\r\nt1 OK\r\n");
  Bodies bodies;
  bodies.refuse_over = 4;
  std::vector<std::uint32_t> kept;
  const Status s = c.client.fetch({4}, bodies, kept);
  EXPECT_EQ(s.is, Status::Is::local);
  EXPECT_EQ(s.text, "the disk is full");
  EXPECT_EQ(bodies.log, "begin 10;drop;");
}

TEST(ImapClient, ReportsTheServersGoodbye) {
  Conversation c("* BYE shutting down\r\n");
  Bodies bodies;
  std::vector<std::uint32_t> kept;
  const Status s = c.client.fetch({4}, bodies, kept);
  EXPECT_EQ(s.is, Status::Is::bye);
  EXPECT_EQ(s.text, "shutting down");
}

TEST(ImapClient, RefusesRepliesToOtherCommands) {
  Conversation c("t7 OK what\r\n");
  EXPECT_EQ(c.client.capability().is, Status::Is::broken);
  Conversation d("+ more?\r\n");
  EXPECT_EQ(d.client.capability().is, Status::Is::broken);
}

TEST(ImapClient, MarksAndExpungesByUid) {
  Conversation c(
      "t1 OK Store completed.\r\n* 1 EXPUNGE\r\n* 1 EXPUNGE\r\nt2 OK Expunge completed.\r\n"
      "* SEARCH 3 9 5\r\nt3 OK Search completed.\r\n");
  ASSERT_TRUE(c.client.mark_deleted({1, 2, 3, 7}).ok());
  ASSERT_TRUE(c.client.expunge_uids({1, 2, 3, 7}).ok());
  std::vector<std::uint32_t> deleted;
  ASSERT_TRUE(c.client.deleted_uids(deleted).ok());
  EXPECT_EQ(deleted, (std::vector<std::uint32_t>{3, 5, 9}));
  EXPECT_EQ(c.sent,
            "t1 UID STORE 1:3,7 +FLAGS.SILENT (\\Deleted)\r\n"
            "t2 UID EXPUNGE 1:3,7\r\n"
            "t3 UID SEARCH DELETED\r\n");
}

TEST(ImapClient, WritesUidSets) {
  using mail::imap::uid_set;
  EXPECT_EQ(uid_set({}), "");
  EXPECT_EQ(uid_set({5}), "5");
  EXPECT_EQ(uid_set({1, 2, 3}), "1:3");
  EXPECT_EQ(uid_set({1, 3, 4, 5, 9, 11, 12}), "1,3:5,9,11:12");
  EXPECT_EQ(uid_set({4294967294u, 4294967295u}), "4294967294:4294967295");
  const auto batches = mail::imap::uid_batches({1, 2, 3, 4, 5}, 2);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[2], (std::vector<std::uint32_t>{5}));
}

}  // namespace
