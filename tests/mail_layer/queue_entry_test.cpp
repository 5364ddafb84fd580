// Queued messages written and read back, and damaged ones refused.
#include <gtest/gtest.h>

#include <string>

#include "mail/compose/queue_entry.h"

namespace {

// Writes a queue entry to text, reads it back, and makes sure that a damaged text is refused with
// a reason. sample() is the one entry the tests start from, with values that are hard to keep:
// colons in the host, a line end in a command, and a message with bare LFs at its end. It leaves
// password_file, allow_plain_auth and timeout unset, so the round trip also shows their defaults.
// The damage tests change the written text, either by the edits in a table or by cutting it at
// every length.
mail::QueueEntry sample() {
  mail::QueueEntry e;
  e.queued_us = 1798266000123456;
  e.account = "work";
  // The value starts with colons itself, so a reader has to part key from value at the first colon
  // only.
  e.host = "::1";
  e.port = 587;
  e.security = "starttls";
  e.cafile = "/home/hanako/ca.pem";
  e.user = "hanako";
  e.password_command = "pass show mail\n% rm";  // a line end and a % kept apart
  e.sender = "hanako@example.jp";
  e.recipients = {"taro@example.jp", "hidden@example.jp"};
  // Escape sequences, a line with a lone dot and two extra LFs at the end: the message must come
  // back byte for byte, with no line ends mended and nothing trimmed.
  e.message =
      "From: hanako@example.jp\r\nSubject: =?ISO-2022-JP?B?GyRCN29MPhsoQg==?=\r\n\r\n"
      "\x1b$B$3$s$K$A$O\x1b(B\r\n.\r\n\n\n";
  return e;
}

TEST(QueueEntry, ReadsBackWhatWasWritten) {
  const mail::QueueEntry e = sample();
  mail::QueueEntry back;
  std::string error;
  ASSERT_TRUE(mail::read_queue_entry(mail::write_queue_entry(e), back, error)) << error;
  EXPECT_EQ(back.queued_us, e.queued_us);
  EXPECT_EQ(back.account, e.account);
  EXPECT_EQ(back.host, e.host);
  EXPECT_EQ(back.port, e.port);
  EXPECT_EQ(back.security, e.security);
  EXPECT_EQ(back.cafile, e.cafile);
  EXPECT_EQ(back.user, e.user);
  EXPECT_EQ(back.password_command, e.password_command);
  EXPECT_EQ(back.password_file, "");
  EXPECT_FALSE(back.allow_plain_auth);
  EXPECT_EQ(back.timeout, 60);
  EXPECT_EQ(back.sender, e.sender);
  EXPECT_EQ(back.recipients, e.recipients);
  EXPECT_EQ(back.message, e.message);
  // The subject is given as it stands in the message, still an encoded word; decoding is left to
  // the caller.
  EXPECT_EQ(mail::queued_subject(back), "=?ISO-2022-JP?B?GyRCN29MPhsoQg==?=");
}

TEST(QueueEntry, HoldsNoSecretFieldAtAll) {
  // The colon matters in the words below: the entry may name a password_command, but "password:"
  // as a key must not occur.
  const std::string text = mail::write_queue_entry(sample());
  for (const char* word : {"password:", "token:", "secret"})
    EXPECT_EQ(text.find(word), std::string::npos) << word;
}

// The good entry with its first `from` made `to`.
std::string changed(const std::string& g, const std::string& from, const std::string& to) {
  // Only the first match is replaced, so `from` has to be long enough not to match an earlier line
  // by chance.
  const std::size_t at = g.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // EXPECT_NE does not stop the function, and substr would throw on npos, so the text goes back
  // unchanged and the test fails in the ordinary way.
  if (at == std::string::npos) return g;
  return g.substr(0, at) + to + g.substr(at + from.size());
}

struct Damage {
  const char* what;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  std::string (*make)(const std::string& good);
};

const Damage damages[] = {
    {"cut inside the message", [](const std::string& g) { return g.substr(0, g.size() - 3); }},
    {"cut to the header", [](const std::string& g) { return g.substr(0, g.find("\n\n") + 2); }},
    {"cut inside the header", [](const std::string& g) { return g.substr(0, g.find("to: ")); }},
    {"empty", [](const std::string&) { return std::string(); }},
    {"a byte more", [](const std::string& g) { return g + "x"; }},
    {"a byte of the message changed",
     [](const std::string& g) {
       std::string d = g;
       // One bit flips and the length stays the same, so comparing sizes cannot find this damage;
       // the content itself has to be checked.
       d[d.size() - 6] ^= 1;
       return d;
     }},
    {"another version",
     [](const std::string& g) { return "tegamix-queue 2" + g.substr(g.find('\n')); }},
    {"an unknown key",
     [](const std::string& g) { return changed(g, "host: ", "password: x\nhost: "); }},
    {"a bad escape", [](const std::string& g) { return changed(g, "\nport: ", "%41\nport: "); }},
    {"no recipient",
     [](const std::string& g) {
       // Both recipients have to go, since an entry with one left would still be good.
       return changed(changed(g, "to: taro@example.jp\n", ""), "to: hidden@example.jp\n", "");
     }},
    {"a port that is no number",
     [](const std::string& g) { return changed(g, "port: 587", "port: 58x"); }},
    {"a port out of range",
     [](const std::string& g) { return changed(g, "port: 587", "port: 0"); }},
    {"an unknown security",
     [](const std::string& g) { return changed(g, "security: starttls", "security: none"); }},
    {"a size that lies",
     [](const std::string& g) {
       return changed(g, "size: " + std::to_string(sample().message.size()), "size: 1");
     }},
};

TEST(QueueEntry, RefusesWhatIsDamaged) {
  const std::string good = mail::write_queue_entry(sample());
  for (const Damage& d : damages) {
    mail::QueueEntry back;
    std::string error;
    EXPECT_FALSE(mail::read_queue_entry(d.make(good), back, error)) << d.what;
    EXPECT_FALSE(error.empty()) << d.what;
  }
}

TEST(QueueEntry, RefusesEveryCutOfIt) {
  // Whatever a killed writer may have left: each length short of the whole.
  const std::string good = mail::write_queue_entry(sample());
  // n stops short of the full size, because the whole text is the one length that must be
  // accepted. Even the cut that loses just the final LF has to be noticed.
  for (std::size_t n = 0; n < good.size(); ++n) {
    mail::QueueEntry back;
    std::string error;
    EXPECT_FALSE(mail::read_queue_entry(good.substr(0, n), back, error)) << n;
  }
}

}  // namespace
