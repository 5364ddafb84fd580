// The send queue's folder: entries stored whole and listed oldest first,
// failed tries counted, a damaged entry listed as such, removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mail/compose/send_queue.h"

namespace fs = std::filesystem;

namespace {

// Runs the send queue against a real folder that is new for each test. SetUp opens the queue, add
// stores an entry that differs only in time and subject, and items reads the list back, so the
// tests see what reached the disk. TearDown removes the whole tree.
class SendQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tegamix-queue-" + mail::platform::random_name(12));
    fs::create_directories(root_);
    std::string error;
    // Only root_ exists at this point; the queue is opened on a subfolder not yet made.
    ASSERT_TRUE(queue_.open((root_ / "queue").string(), error)) << error;
  }
  void TearDown() override {
    // The error_code form does not throw, so a failed cleanup cannot fail a test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string add(std::int64_t when, const std::string& subject) {
    mail::QueueEntry e;
    e.queued_us = when;
    e.host = "127.0.0.1";
    e.port = 587;
    e.security = "automatic";
    e.sender = "a@example.jp";
    e.recipients = {"b@example.jp"};
    e.message = "Subject: " + subject + "\r\n\r\nbody\r\n";
    std::string id, error;
    // EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns one.
    EXPECT_TRUE(queue_.add(e, id, error)) << error;
    return id;
  }
  std::vector<mail::QueuedItem> items() {
    std::vector<mail::QueuedItem> out;
    std::string error;
    EXPECT_TRUE(queue_.list(out, error)) << error;
    return out;
  }

  fs::path root_;
  mail::SendQueue queue_;
};

TEST_F(SendQueueTest, ListsOldestFirstAndLeavesNoTemporaryFile) {
  // Queued in the same second: the exact time orders them.
  const std::string late = add(1798266000000900, "late");
  // Added second though 800 microseconds older, so a list in order of adding would fail.
  const std::string early = add(1798266000000100, "early");
  const std::vector<mail::QueuedItem> got = items();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, early);
  EXPECT_EQ(got[1].id, late);
  EXPECT_EQ(mail::queued_subject(got[0].entry), "early");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_ / "queue"))
    names.push_back(e.path().filename().string());
  // Two entries, two files: a temporary file left behind would be a third.
  EXPECT_EQ(names.size(), 2u);
  for (const std::string& n : names) EXPECT_EQ(n.substr(n.size() - 5), ".mail") << n;
}

TEST_F(SendQueueTest, CountsFailedTriesAndRemovesWithThem) {
  const std::string id = add(1798266000000000, "x");
  std::string error;
  ASSERT_TRUE(queue_.note_failure(id, "451 4.3.0\r\ntry later", error)) << error;
  ASSERT_TRUE(queue_.note_failure(id, "451 again", error)) << error;
  std::vector<mail::QueuedItem> got = items();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].attempts, 2);
  // The later error replaces the earlier one, while the count goes on.
  EXPECT_EQ(got[0].last_error, "451 again");
  bool missing = false;
  ASSERT_TRUE(queue_.remove(id, missing, error)) << error;
  EXPECT_TRUE(items().empty());
  // Looks at the folder itself, since a leftover record of the failures would not show in the
  // list.
  EXPECT_TRUE(fs::is_empty(root_ / "queue"));
  EXPECT_FALSE(queue_.remove(id, missing, error));
  EXPECT_TRUE(missing);
  // An id that is a path must be refused, or removal could act outside the queue's entries.
  EXPECT_FALSE(queue_.remove("../queue", missing, error));
}

TEST_F(SendQueueTest, ListsADamagedEntryAsDamaged) {
  const std::string id = add(1798266000000000, "x");
  const fs::path file = root_ / "queue" / (id + ".mail");
  fs::resize_file(file, fs::file_size(file) - 4);
  const std::vector<mail::QueuedItem> got = items();
  // The damaged entry neither disappears nor makes the listing fail.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].readable);
  EXPECT_NE(got[0].damage.find("cut short"), std::string::npos) << got[0].damage;
}

TEST_F(SendQueueTest, OneHolderAtATime) {
  mail::platform::Lock first, second;
  std::string error;
  ASSERT_TRUE(queue_.hold(first, std::chrono::milliseconds(0), error)) << error;
  // With no waiting time this fails at once; first is still in scope and keeps its hold.
  EXPECT_FALSE(queue_.hold(second, std::chrono::milliseconds(0), error));
}

}  // namespace
