// The Maildir store and its record of UIDs: a message is in new/ whole or
// not at all, the record survives a stop at any point between its steps,
// and a name already taken is never replaced.
#include "mail/store/maildir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mail/store/folder.h"

namespace {

namespace fs = std::filesystem;
using mail::Delivery;
using mail::Maildir;
using mail::UidRecord;

// Gives each test a folder of its own under a random name. Only root_ is created; dir_ is left
// missing so that Maildir::open has to make the box with its subfolders.
class MaildirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tegamix-maildir-" + mail::platform::random_name(12));
    fs::create_directories(root_);
    dir_ = (root_ / "box").string();
  }
  void TearDown() override {
    // The overload taking an error_code doesn't throw, so a failed clean-up can't fail a test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Directory order is unspecified, so a test may index the result only when it holds one name or
  // when either order will do.
  std::vector<std::string> in(const char* sub) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(dir_) / sub))
      names.push_back(e.path().filename().string());
    return names;
  }
  // Binary mode here and in write_file keeps line ends as they are on Windows, where text mode
  // would translate them.
  std::string bytes_of(const fs::path& p) const {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void write_file(const fs::path& p, const std::string& bytes) const {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
  }

  fs::path root_;
  std::string dir_;
};

TEST_F(MaildirTest, AMessageIsInNewWholeOrNotAtAll) {
  Maildir box;
  std::string error;
  ASSERT_TRUE(box.open(dir_, error)) << error;
  // The explicit length carries the string past its zero byte. The 25 bytes also take in the
  // literal's closing zero, so a zero is tested both inside the message and as its last byte.
  const std::string message("Subject: x\n\nzero \0 byte\n", 25);
  ASSERT_TRUE(box.store(message, error)) << error;
  ASSERT_EQ(in("new").size(), 1u);
  EXPECT_EQ(bytes_of(fs::path(dir_) / "new" / in("new")[0]), message);
  EXPECT_TRUE(in("tmp").empty());
  EXPECT_TRUE(box.holds(in("new")[0]));
  {
    // The inner scope matters: the delivery's destructor runs at its end with no commit made, and
    // the checks after it need the file in tmp/ gone by then.
    Delivery d;
    ASSERT_TRUE(box.begin(d, error)) << error;
    ASSERT_TRUE(d.write(std::string(100'000, 'y'), error));
    EXPECT_EQ(in("tmp").size(), 1u);
  }  // dropped before its commit
  EXPECT_TRUE(in("tmp").empty());
  EXPECT_EQ(in("new").size(), 1u);
}

TEST_F(MaildirTest, MissingFoldersAboveItAreMadeOrNamed) {
  Maildir box;
  std::string error;
  const fs::path deep = root_ / "Mail" / "work" / "box";
  ASSERT_TRUE(box.open(deep.string(), error)) << error;
  EXPECT_TRUE(fs::is_directory(deep / "new"));
#ifndef _WIN32
  // Windows has no such mode bits, hence the guard. Elsewhere a parent folder made on the way must
  // be open to its owner alone, mode 0700.
  EXPECT_EQ(fs::status(root_ / "Mail").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  write_file(root_ / "file", "x");
  Maildir under_file;
  EXPECT_FALSE(under_file.open((root_ / "file" / "sub" / "box").string(), error));
  // The error has to name the part of the path that stands in the way, root_/file, and not the
  // whole path asked for.
  EXPECT_NE(error.find((root_ / "file").string() + " is a file"), std::string::npos) << error;
}

TEST_F(MaildirTest, WhatAStoppedDeliveryLeftInTmpGoesAfter36Hours) {
  std::string error;
  {
    // This first open only makes the subfolders. The box is closed again because the clearing of
    // tmp/ is expected from the next open, after the two files are in place.
    Maildir box;
    ASSERT_TRUE(box.open(dir_, error)) << error;
  }
  const fs::path tmp = fs::path(dir_) / "tmp";
  write_file(tmp / "old", "half");
  write_file(tmp / "recent", "half");
  // Each time is shifted from the file's own stamp, which avoids converting between the system
  // clock and the file clock. 37 and 35 hours lie one hour either side of the limit.
  fs::last_write_time(tmp / "old", fs::last_write_time(tmp / "old") - std::chrono::hours(37));
  fs::last_write_time(tmp / "recent", fs::last_write_time(tmp / "recent") - std::chrono::hours(35));
  Maildir box;
  ASSERT_TRUE(box.open(dir_, error)) << error;
  EXPECT_EQ(in("tmp"), std::vector<std::string>{"recent"});
}

TEST_F(MaildirTest, TheRecordKeepsEachKeysUids) {
  std::string error;
  {
    Maildir box;
    ASSERT_TRUE(box.open(dir_, error)) << error;
    {
      // Scopes order the steps here: record a must be gone before b can open in the same box, and
      // both before the box is opened anew to read what reached the disk.
      UidRecord a;
      ASSERT_TRUE(a.open(box, "pop3 alice@host:110", error)) << error;
      // One record at a time in a Maildir: a second would rewrite the first's.
      UidRecord again;
      EXPECT_FALSE(again.open(box, "pop3 alice@host:110", error));
      for (const char* uid : {"u1", "u2", "u3"}) {
        // The order for each message is begin, write, then commit through the record, which ties
        // the delivery to its UID. The && chain stops at the first failure, leaving its text in
        // error.
        Delivery d;
        ASSERT_TRUE(box.begin(d, error) && d.write("m\n", error) && a.commit(d, uid, error))
            << error;
      }
      EXPECT_TRUE(a.has("u2"));
      // Only u1 is absent from this set, so only u1 is forgotten; save then makes that last beyond
      // this record.
      a.keep_only({"u2", "u3"});
      ASSERT_TRUE(a.save(error)) << error;
    }
    UidRecord b;
    ASSERT_TRUE(b.open(box, "pop3 bob with space@host:110", error)) << error;
    // Both keys share one box, yet u2 under alice's key must not count for bob's. The spaces in
    // this key also check that it can be written and read back as one key.
    EXPECT_FALSE(b.has("u2"));
    Delivery d;
    ASSERT_TRUE(box.begin(d, error) && d.write("m\n", error) && b.commit(d, "u2", error)) << error;
    ASSERT_TRUE(b.save(error)) << error;
  }
  Maildir box;
  ASSERT_TRUE(box.open(dir_, error)) << error;
  {
    UidRecord a;
    ASSERT_TRUE(a.open(box, "pop3 alice@host:110", error)) << error;
    EXPECT_FALSE(a.has("u1"));
    EXPECT_TRUE(a.has("u2"));
    EXPECT_TRUE(a.has("u3"));
    EXPECT_EQ(a.size(), 2u);
  }
  UidRecord b;
  ASSERT_TRUE(b.open(box, "pop3 bob with space@host:110", error)) << error;
  EXPECT_TRUE(b.has("u2"));
  EXPECT_EQ(b.size(), 1u);
  // Three messages from a and one from b. Forgetting u1 took its UID out of the record, not its
  // message out of new/.
  EXPECT_EQ(in("new").size(), 4u);
}

TEST_F(MaildirTest, AnEmptyListingForgetsNothing) {
  std::string error;
  Maildir box;
  ASSERT_TRUE(box.open(dir_, error)) << error;
  const std::string key = mail::mailbox_key("imap", "alice", "host", 143, "INBOX");
  // listed is what the server is said to hold, kept is what the record must still hold after
  // keep_only.
  struct Case {
    std::set<std::string> listed;
    std::set<std::string> kept;
  } cases[] = {
      {{}, {"5:1", "5:2", "5:3"}},              // a glitch: nothing proven gone
      {{"5:2", "5:3", "5:9"}, {"5:2", "5:3"}},  // 1 vanished
      {{"5:1", "5:2", "5:3"}, {"5:1", "5:2", "5:3"}},
      {{"6:1"}, {}},  // renumbered: all vanished
  };
  // The cases share one box and key, so each starts from what the one before saved. The inner loop
  // delivers just the UIDs then missing: 5:1 again after the second case, none after the first or
  // third.
  for (const Case& c : cases) {
    UidRecord r;
    ASSERT_TRUE(r.open(box, key, error)) << error;
    for (const char* uid : {"5:1", "5:2", "5:3"})
      if (!r.has(uid)) {
        Delivery d;
        ASSERT_TRUE(box.begin(d, error) && d.write("m\n", error) && r.commit(d, uid, error))
            << error;
      }
    // 5:9 in the second case is listed but was never delivered. keep_only may only take UIDs away,
    // so it must not appear in the result.
    r.keep_only(c.listed);
    EXPECT_EQ(r.uids(), c.kept);
    ASSERT_TRUE(r.save(error)) << error;
  }
}

TEST_F(MaildirTest, EachServerHasAKeyOfItsOwn) {
  using mail::mailbox_key;
  const std::string keys[] = {
      mailbox_key("imap", "alice", "localhost", 143, "INBOX"),
      mailbox_key("imap", "alice", "localhost", 1143, "INBOX"),  // a second server, one host
      mailbox_key("imap", "alice", "otherhost", 143, "INBOX"),
      mailbox_key("imap", "bob", "localhost", 143, "INBOX"),
      mailbox_key("imap", "alice", "localhost", 143, "Archive"),
      mailbox_key("imap", "alice@localhost:143", "x", 143, "INBOX"),
      mailbox_key("imap", "alice", "localhost", 143, "IN BOX"),
      mailbox_key("imap", "alice", "localhost", 143, "IN"),
      mailbox_key("pop3", "alice", "localhost", 143),
      // What the record used to name a folder by: no port, so no server.
      "imap alice@localhost INBOX",
  };
  // A set drops duplicates, so equal sizes prove that no two keys are the same.
  const std::set<std::string> distinct(std::begin(keys), std::end(keys));
  EXPECT_EQ(distinct.size(), std::size(keys));
  // Host names are compared without regard to case, so another spelling of the host must not make
  // a new key and fetch everything again.
  EXPECT_EQ(mailbox_key("imap", "alice", "LocalHost", 143, "INBOX"), keys[0]);
  // One word a part, so that a part cannot run into the next.
  EXPECT_EQ(keys[6].find("IN BOX"), std::string::npos);
}

TEST_F(MaildirTest, ARecordWithoutThePortIsNoProofForAnyServer) {
  std::string error;
  {
    Maildir box;
    ASSERT_TRUE(box.open(dir_, error)) << error;
  }
  // Written by hand in the record's form: the key with its spaces as %20, one real space, then the
  // UID. This key has no port.
  write_file(fs::path(dir_) / "tegamix-uids",
             "imap%20alice@localhost%20INBOX 5:1\nimap%20alice@localhost%20INBOX 5:2\n");
  Maildir box;
  ASSERT_TRUE(box.open(dir_, error)) << error;
  UidRecord r;
  ASSERT_TRUE(r.open(box, mail::mailbox_key("imap", "alice", "localhost", 143, "INBOX"), error))
      << error;
  EXPECT_FALSE(r.has("5:1"));
  EXPECT_EQ(r.size(), 0u);
  // The old lines stay as they were, read and kept, not thrown away.
  ASSERT_TRUE(r.save(error)) << error;
  // The save was made under another key, so finding the line afterwards shows that a save carries
  // over the lines of keys it doesn't own.
  EXPECT_NE(bytes_of(fs::path(dir_) / "tegamix-uids").find("alice@localhost%20INBOX 5:2"),
            std::string::npos);
}

TEST_F(MaildirTest, AJournalLineCountsOnlyWhenItsMessageReachedNewOrCur) {
  std::string error;
  {
    Maildir box;
    ASSERT_TRUE(box.open(dir_, error)) << error;
    UidRecord r;
    ASSERT_TRUE(r.open(box, "k", error)) << error;
    for (const char* uid : {"kept", "read"}) {
      Delivery d;
      ASSERT_TRUE(box.begin(d, error) && d.write("m\n", error) && r.commit(d, uid, error)) << error;
    }
    // The run stops here: no save, the journal holds both lines.
  }
  const fs::path box_path(dir_);
  // A reader moved one message into cur/ meanwhile.
  std::vector<std::string> fresh = in("new");
  ASSERT_EQ(fresh.size(), 2u);
  // The move adds ":2,S" to the name, so a journal line must still match its message without that
  // suffix. Which of the two messages is moved depends on directory order, and both are expected
  // to count.
  fs::rename(box_path / "new" / fresh[1], box_path / "cur" / (fresh[1] + ":2,S"));
  // Lines of messages that never reached new/ (a stop between the line and
  // the move), and a last line cut short.
  {
    std::ofstream j(box_path / "tegamix-uids.journal", std::ios::binary | std::ios::app);
    // The two lines fail for different reasons. The first is complete but names a message that is
    // in neither folder. The second names one that is in new/, so only its missing line end rules
    // it out.
    j << "k lost 1234.P1Rabc.host\n"
      << "k torn " << fresh[0];
  }
  Maildir box;
  ASSERT_TRUE(box.open(dir_, error)) << error;
  UidRecord r;
  ASSERT_TRUE(r.open(box, "k", error)) << error;
  EXPECT_TRUE(r.has("kept"));
  EXPECT_TRUE(r.has("read"));
  EXPECT_FALSE(r.has("lost"));
  EXPECT_FALSE(r.has("torn"));
  EXPECT_FALSE(fs::exists(box_path / "tegamix-uids.journal"));  // folded into the record
}

TEST_F(MaildirTest, ARecordTegamixDidNotWriteStopsTheRun) {
  std::string error;
  Maildir box;
  ASSERT_TRUE(box.open(dir_, error)) << error;
  // The box is already open by now; it is opening the record that must fail, with the file's name
  // in the error.
  write_file(fs::path(dir_) / "tegamix-uids", "this is not\na record at all\n");
  UidRecord r;
  EXPECT_FALSE(r.open(box, "k", error));
  EXPECT_NE(error.find("tegamix-uids"), std::string::npos) << error;
}

TEST_F(MaildirTest, ANewFileNeverTakesANameThatExists) {
  std::string error;
  mail::platform::Folder folder;
  ASSERT_TRUE(folder.open(root_.string(), false, mail::platform::Access::umask, error)) << error;
  write_file(root_ / "taken", "before");
  mail::platform::NewFile file;
  ASSERT_TRUE(file.create(folder, ".t-", ".part", mail::platform::Access::umask, error)) << error;
  ASSERT_TRUE(file.write("after", error)) << error;
  bool taken = false;
  // A refused publish must leave the written file usable, because the same file is published below
  // under a free name without being written again.
  EXPECT_FALSE(file.publish(folder, "taken", taken, error));
  EXPECT_TRUE(taken);
  EXPECT_EQ(bytes_of(root_ / "taken"), "before");
  ASSERT_TRUE(file.publish(folder, "free", taken, error)) << error;
  EXPECT_EQ(bytes_of(root_ / "free"), "after");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(root_)) names.insert(e.path().filename().string());
  // The exact set also shows that no temporary name, ".t-" to ".part", stays behind after
  // publishing.
  EXPECT_EQ(names, (std::set<std::string>{"taken", "free"}));
}

}  // namespace
