// The POP3 client and the POP3 fetch session against scripted servers: what
// is sent for each step, what is stored, printed and deleted, and when the
// connection is secured or the session ends before the login.
#include "mail/fetch/pop3_fetch.h"

#include <gtest/gtest.h>

#include <string>

#include "mail/protocols/pop3.h"
#include "mail_layer/memory_store.h"
#include "mail_layer/scripted_server.h"

namespace {

using mail::Outcome;

// Runs whole POP3 sessions against a written conversation and compares what is left behind: the
// outcome, the messages told and printed, and the shelf that stands for the store. In a script,
// "C:" lines are what the client must send, "S:" lines what the server answers, and "T:" the
// switch to TLS. fetch() builds the server, connector and context for one session and gathers the
// results in a Ran; tests then append their own ending to shared openings. The last two tests
// drive the protocol client directly, without a session around it.
struct Ran {
  Outcome outcome = Outcome::done;
  std::string told;
  std::string printed;
  // Empty when the client kept to the script; the tests print or compare it to show where it
  // strayed.
  std::string mismatch;
  // Checked apart from mismatch, since a client that stops early has sent nothing wrong and still
  // leaves script lines unused.
  bool finished = false;
  // Tells of an upgrade by STLS within the conversation. It stays false for Security::tls, where
  // no STLS is sent.
  bool upgraded = false;
};

mail::Pop3Account account(mail::Security security = mail::Security::automatic) {
  mail::Pop3Account a;
  a.server.host = "127.0.0.1";
  a.server.port = 110;
  a.server.security = security;
  a.user = "alice";
  a.password = "secret";
  return a;
}

// Without a shelf the context gets an empty OpenStore, and the session prints but stores nothing.
// The options are taken by value, so setting the label leaves the caller's copy alone.
Ran fetch(const std::string& script, const mail::Pop3Account& a, mail::FetchOptions options,
          memory::Shelf* shelf = nullptr) {
  scripted::Server server(script);
  scripted::Connector connector(server);
  scripted::Told told;
  memory::Printed printed;
  mail::PrintReport report;
  options.label = "127.0.0.1:110";
  mail::FetchContext context{connector, shelf ? memory::on(*shelf) : mail::OpenStore{}, printed.out,
                             report, told};
  Ran r;
  r.outcome = mail::pop3_fetch(a, options, context);
  r.told = told.text;
  // Read after the session has returned: text() flushes the output and reads the temporary file
  // from its start.
  r.printed = printed.text();
  r.mismatch = server.mismatch();
  r.finished = server.finished();
  r.upgraded = server.upgraded();
  return r;
}

// Suits a server that lists no SASL PLAIN; one that does is sent AUTH PLAIN instead, as the
// client's own test below shows.
const char* const login = "C: USER alice\nS: +OK\nC: PASS secret\nS: +OK in\n";
// UIDL and LIST are asked even when STAT counts no messages, and the session still closes with
// QUIT.
const char* const empty_mailbox =
    "C: STAT\nS: +OK 0 0\nC: UIDL\nS: +OK\nS: .\nC: LIST\nS: +OK\nS: .\nC: QUIT\nS: +OK bye\n";

// Ends after the listings, before the first RETR, so each test adds the retrievals it expects.
// CAPA lists neither STLS nor SASL, which keeps an automatic session in the clear and makes it log
// in with USER and PASS.
const char* const two_messages =
    "S: +OK ready\n"
    "C: CAPA\nS: +OK\nS: UIDL\nS: USER\nS: .\n"
    "C: USER alice\nS: +OK\nC: PASS secret\nS: +OK in\n"
    "C: STAT\nS: +OK 2 80\n"
    "C: UIDL\nS: +OK\nS: 1 uid-a\nS: 2 uid-b\nS: .\n"
    "C: LIST\nS: +OK\nS: 1 40\nS: 2 40\nS: .\n";

TEST(Pop3Fetch, StoresPrintsAndDeletesEachMessage) {
  memory::Shelf shelf;
  mail::FetchOptions options;
  options.remove = true;
  const Ran r = fetch(std::string(two_messages) +
                          "C: RETR 1\nS: +OK\nS: Subject: one\nS: \nS: ..dotted\nS: .\n"
                          "C: RETR 2\nS: +OK\nS: Subject: two\nS: \nS: text\nS: .\n"
                          // The marks wait for the store's sync of their batch.
                          "C: DELE 1\nS: +OK\n"
                          "C: DELE 2\nS: +OK\n"
                          "C: QUIT\nS: +OK bye\n",
                      account(), options, &shelf);
  EXPECT_EQ(r.outcome, Outcome::done) << r.told;
  EXPECT_EQ(r.mismatch, "");
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.told, "");
  EXPECT_EQ(shelf.key, "pop3 alice@127.0.0.1:110");
  ASSERT_EQ(shelf.messages.size(), 2u);
  // On the wire a line that starts with a dot carries one more in front, so that it can't pass for
  // the "." that ends the reply. "..dotted" must be stored as ".dotted".
  EXPECT_EQ(shelf.messages[0], "Subject: one\n\n.dotted\n");
  EXPECT_EQ(shelf.messages[1], "Subject: two\n\ntext\n");
  // The memory store records a UID at sync and not at commit, so both being here shows that the
  // batch was synced.
  EXPECT_EQ(shelf.recorded, (std::set<std::string>{"uid-a", "uid-b"}));
  EXPECT_TRUE(shelf.saved);
  EXPECT_NE(r.printed.find("=== 127.0.0.1:110 #1\n"), std::string::npos) << r.printed;
  EXPECT_NE(r.printed.find("=== 127.0.0.1:110 #2\n"), std::string::npos);
}

TEST(Pop3Fetch, SkipsWhatWasStoredBeforeAndForgetsWhatIsGone) {
  memory::Shelf shelf;
  // uid-a is message 1 of the listing, so the script has no RETR 1. uid-gone is not listed at all.
  shelf.recorded = {"uid-a", "uid-gone"};
  const Ran r = fetch(std::string(two_messages) +
                          "C: RETR 2\nS: +OK\nS: Subject: two\nS: \nS: text\nS: .\n"
                          "C: QUIT\nS: +OK bye\n",
                      account(), {}, &shelf);
  EXPECT_EQ(r.outcome, Outcome::done) << r.told;
  EXPECT_EQ(r.mismatch, "");
  ASSERT_EQ(shelf.messages.size(), 1u);
  // uid-b came in with message 2, and uid-gone was dropped because this listing gave a UID for
  // both messages that LIST names.
  EXPECT_EQ(shelf.recorded, (std::set<std::string>{"uid-a", "uid-b"}));
}

// A listing that proves nothing gone forgets nothing: an empty one, or a
// UIDL that leaves out a message that LIST gives.
TEST(Pop3Fetch, AnEmptyOrPartialListingForgetsNothing) {
  const std::string head =
      "S: +OK ready\nC: CAPA\nS: +OK\nS: UIDL\nS: USER\nS: .\n" + std::string(login);
  // In the second case message 2 has a size but no UID. It is fetched, yet adds nothing to the
  // record, and the gap means that uid-gone's absence from UIDL is no proof that it left the
  // mailbox.
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"empty", head + empty_mailbox},
      {"UIDL without message 2",
       head + "C: STAT\nS: +OK 2 80\nC: UIDL\nS: +OK\nS: 1 uid-a\nS: .\n"
              "C: LIST\nS: +OK\nS: 1 40\nS: 2 40\nS: .\n"
              "C: RETR 2\nS: +OK\nS: Subject: two\nS: \nS: text\nS: .\nC: QUIT\nS: +OK bye\n"},
  };
  for (const auto& c : cases) {
    memory::Shelf shelf;
    shelf.recorded = {"uid-a", "uid-gone"};
    const Ran r = fetch(c.script, account(), {}, &shelf);
    EXPECT_EQ(r.outcome, Outcome::done) << c.what << ": " << r.told;
    EXPECT_EQ(r.mismatch, "") << c.what;
    // The same set as before the run. In the empty case the memory store would keep it anyway,
    // since keep_only() returns at once for an empty set; the second case rests on the session.
    EXPECT_EQ(shelf.recorded, (std::set<std::string>{"uid-a", "uid-gone"})) << c.what;
  }
}

TEST(Pop3Fetch, WithoutAStoreDeletesOnlyWhatWasPrintedWhole) {
  mail::FetchOptions options;
  options.remove = true;
  // With no store there is no sync to wait for, so each DELE follows its own RETR, unlike the
  // stored run above, where both come after the last message.
  const Ran r = fetch(std::string(two_messages) +
                          "C: RETR 1\nS: +OK\nS: Subject: one\nS: \nS: x\nS: .\nC: DELE 1\nS: +OK\n"
                          "C: RETR 2\nS: +OK\nS: Subject: two\nS: \nS: y\nS: .\nC: DELE 2\nS: +OK\n"
                          "C: QUIT\nS: -ERR cannot\n",
                      account(), options);
  // The server kept what was marked: the run says so.
  EXPECT_EQ(r.outcome, Outcome::not_deleted);
  EXPECT_EQ(r.mismatch, "");
  EXPECT_EQ(r.told, "QUIT: the server did not delete the 2 messages marked: -ERR cannot\n");
}

TEST(Pop3Fetch, AStoreThatFailsStopsTheRunAndDeletesNothing) {
  memory::Shelf shelf;
  shelf.refuse_writes = "the disk is full";
  mail::FetchOptions options;
  options.remove = true;
  // The script has no RETR 2, DELE or QUIT: after the failed write the session must not go on to
  // the next message or mark this one.
  const Ran r =
      fetch(std::string(two_messages) + "C: RETR 1\nS: +OK\nS: Subject: one\nS: \nS: x\nS: .\n",
            account(), options, &shelf);
  EXPECT_EQ(r.outcome, Outcome::local_error);
  EXPECT_EQ(r.mismatch, "");
  EXPECT_EQ(r.told, "message 1: the disk is full\n");
  EXPECT_TRUE(shelf.messages.empty());
  // The half-written message is given up once, so the store can discard it.
  EXPECT_EQ(shelf.aborted, 1);
}

TEST(Pop3Fetch, TellsAServerWithoutUidsAndTwoMessagesUnderOneUid) {
  memory::Shelf shelf;
  // CAPA is refused too, and the session still tries UIDL. The refusal costs the record of fetched
  // messages but not the run, which ends as done.
  const Ran refused = fetch(
      "S: +OK\nC: CAPA\nS: -ERR\n" + std::string(login) +
          "C: STAT\nS: +OK 0 0\nC: UIDL\nS: -ERR no\nC: LIST\nS: +OK\nS: .\nC: QUIT\nS: +OK\n",
      account(), {}, &shelf);
  EXPECT_EQ(refused.outcome, Outcome::done);
  EXPECT_EQ(
      refused.told,
      "the server keeps no UIDs (it refused UIDL): messages fetched before are fetched again\n");
  EXPECT_EQ(shelf.key, "");  // no record is kept
  // LIST comes back empty, so no RETR follows although STAT counted 2; the case is about the
  // shared UID, which makes all UIDs of the listing unusable.
  const Ran shared = fetch("S: +OK\nC: CAPA\nS: -ERR\n" + std::string(login) +
                               "C: STAT\nS: +OK 2 2\nC: UIDL\nS: +OK\nS: 1 same\nS: 2 same\nS: .\n"
                               "C: LIST\nS: +OK\nS: .\nC: QUIT\nS: +OK\n",
                           account(), {}, &shelf);
  EXPECT_EQ(shared.outcome, Outcome::done);
  EXPECT_EQ(shared.told,
            "UIDL: messages 1 and 2 have the same UID same: the UIDs are not used, and messages "
            "fetched before are fetched again\n");
}

TEST(Pop3Fetch, RefusesListingsThatAreNotBelieved) {
  struct Case {
    const char* listing;
    const char* told;
  };
  // The number 3 lies beyond STAT's count of 2, and 1000001 is one past the limit, so that session
  // ends before UIDL is sent. In the fourth case STAT counts 1, so a second UIDL line is already
  // one too many, even with the number 1 again.
  const Case cases[] = {
      {"C: STAT\nS: +OK 2 1\nC: UIDL\nS: +OK\nS: 1 uid\nS: 3 uid3\nS: .\n",
       "UIDL: a line that is no message number and UID: 3 uid3\n"},
      {"C: STAT\nS: +OK 1000001 1\n",
       "STAT: the server counts 1000001 messages, more than the 1000000 tegamix fetch takes "
       "from one mailbox\n"},
      {"C: STAT\nS: +OK 1 1\nC: UIDL\nS: +OK\nS: .\nC: LIST\nS: +OK\nS: 1 x\nS: .\n",
       "LIST: a line that is no message number and size: 1 x\n"},
      {"C: STAT\nS: +OK 1 1\nC: UIDL\nS: +OK\nS: 1 a\nS: 1 b\nS: .\n",
       "UIDL: the server lists more than 1 messages (STAT's count)\n"},
      {"C: STAT\nS: hello\n", "STAT: the server's answer is no POP3 reply: hello\n"},
  };
  for (const Case& c : cases) {
    const Ran r =
        fetch("S: +OK\nC: CAPA\nS: -ERR\n" + std::string(login) + c.listing, account(), {});
    // A bad listing ends the session as broken instead of being skipped line by line, because
    // later commands would address messages by its numbers.
    EXPECT_EQ(r.outcome, Outcome::broken) << c.listing;
    EXPECT_EQ(r.told, c.told);
  }
}

TEST(Pop3Fetch, EndsWhereTheServerRefusesBreaksOffOrMakesNoSense) {
  struct Case {
    std::string script;
    Outcome outcome;
    const char* told;
  };
  // Stops right after the +OK to RETR 1, so a case can add part of a message and break off inside
  // it. UIDL is refused here without a warning being told, because without a store there is no
  // record that would miss the UIDs.
  const std::string listed_one =
      "C: STAT\nS: +OK 1 40\nC: UIDL\nS: -ERR not kept here\n"
      "C: LIST\nS: +OK\nS: 1 40\nS: .\nC: RETR 1\nS: +OK\n";
  // The last script runs out before the lone "." line. "..dot" is message text and must not be
  // taken for the end, so the message counts as cut off.
  const Case cases[] = {
      {"S: -ERR busy\n", Outcome::refused, "greeting: the server refused: -ERR busy\n"},
      {"S: HELLO\n", Outcome::broken, "greeting: the server's answer is no POP3 reply: HELLO\n"},
      {"S: +OK\nC: CAPA\nS: -ERR\n" + std::string(login) + listed_one +
           "S: Subject: x\nS: \nS: line\nS: ..dot\n",
       Outcome::broken, "RETR 1: the conversation broke off: the server closed the connection\n"},
  };
  for (const Case& c : cases) {
    const Ran r = fetch(c.script, account(), {});
    EXPECT_EQ(r.outcome, c.outcome) << c.script;
    EXPECT_EQ(r.told, c.told) << c.script;
  }
}

TEST(Pop3Fetch, ARetrievedMessageMayNotRunFarPastItsListedSize) {
  // 70 * 1024 is 71680 bytes, past the 65556 that the session names as its limit for a listed size
  // of 10. The margin is wide because servers' listed sizes are not exact: two_messages lists 40
  // bytes for much shorter texts.
  const std::string big(70 * 1024, 'x');
  const Ran r = fetch("S: +OK\nC: CAPA\nS: -ERR\n" + std::string(login) +
                          "C: STAT\nS: +OK 1 1\nC: UIDL\nS: +OK\nS: .\nC: LIST\nS: +OK\nS: 1 10\n"
                          "S: .\nC: RETR 1\nS: +OK\nS: " +
                          big + "\nS: .\n",
                      account(), {});
  EXPECT_EQ(r.outcome, Outcome::broken);
  EXPECT_EQ(r.told,
            "RETR 1: the server sends more than 65556 bytes for a message it listed as 10 "
            "bytes: the message is not stored\n");
}

// The security each setting asks for against what each server offers.
TEST(Pop3Fetch, SecuresTheConnectionAsTheSettingsAsk) {
  struct Case {
    mail::Security security;
    std::string opening;  // up to the login
    Outcome outcome;
    bool upgraded;
    const char* told;
  };
  const std::string capa_stls = "C: CAPA\nS: +OK\nS: STLS\nS: USER\nS: .\n";
  const std::string capa_plain = "C: CAPA\nS: +OK\nS: USER\nS: .\n";
  // CAPA is asked again after the switch, since a list received before TLS could have been altered
  // on the way and servers may offer other things once secured.
  const std::string after_tls = "C: STLS\nS: +OK go\nT:\nC: CAPA\nS: +OK\nS: USER\nS: .\n";
  const Case cases[] = {
      {mail::Security::automatic, "S: +OK\n" + capa_stls + after_tls, Outcome::done, true, ""},
      {mail::Security::automatic, "S: +OK\n" + capa_plain, Outcome::done, false, ""},
      {mail::Security::starttls, "S: +OK\n" + capa_stls + after_tls, Outcome::done, true, ""},
      // A server without CAPA is asked for STLS when it is required.
      {mail::Security::starttls,
       "S: +OK\nC: CAPA\nS: -ERR\nC: STLS\nS: +OK\nT:\nC: CAPA\nS: -ERR\n", Outcome::done, true,
       ""},
      {mail::Security::starttls, "S: +OK\n" + capa_plain, Outcome::no_connection, false,
       "127.0.0.1:110: the server offers no STLS, which --starttls requires\n"},
      // TLS from the first byte: no STLS, whatever is offered.
      {mail::Security::tls, "S: +OK\n" + capa_stls, Outcome::done, false, ""},
      // Bytes after the go-ahead would pass for having come through TLS.
      {mail::Security::automatic, "S: +OK\n" + capa_stls + "C: STLS\nS: +OK go\nS: +OK forged\n",
       Outcome::no_connection, false,
       "127.0.0.1:110: the server sent more than its go-ahead to TLS\n"},
  };
  for (const Case& c : cases) {
    // A case that fails never reaches the login, so the login and mailbox lines are left off its
    // script, and the checks for a full conversation are made just for the cases that end as done.
    const bool ends_early = c.outcome != Outcome::done;
    const Ran r = fetch(c.opening + (ends_early ? "" : std::string(login) + empty_mailbox),
                        account(c.security), {});
    EXPECT_EQ(r.outcome, c.outcome) << c.opening << r.told;
    EXPECT_EQ(r.upgraded, c.upgraded) << c.opening;
    EXPECT_EQ(r.told, c.told) << c.opening;
    if (!ends_early) {
      EXPECT_EQ(r.mismatch, "") << c.opening;
      EXPECT_TRUE(r.finished) << c.opening;
    }
  }
}

TEST(Pop3Fetch, SaysWhyThereIsNoConnection) {
  scripted::Server server("");
  scripted::Connector connector(server);
  connector.refuse = "connection refused";
  scripted::Told told;
  memory::Printed printed;
  mail::PrintReport report;
  mail::FetchContext context{connector, {}, printed.out, report, told};
  EXPECT_EQ(mail::pop3_fetch(account(), {}, context), Outcome::no_connection);
  EXPECT_EQ(told.text, "127.0.0.1 port 110: connection refused\n");
}

// The client alone: the login it chooses from what CAPA lists.
TEST(Pop3Client, LogsInWithAuthPlainWhenOfferedElseUserAndPass) {
  struct Case {
    const char* capa;
    const char* login;
  };
  // CRAM-MD5 alone is not taken up: without PLAIN in the SASL line, or without such a line, the
  // client falls back to USER and PASS.
  const Case cases[] = {
      // base64 of "\0alice\0secret", from Python's base64.b64encode
      {"S: SASL PLAIN LOGIN\n", "C: AUTH PLAIN AGFsaWNlAHNlY3JldA==\nS: +OK\n"},
      {"S: SASL CRAM-MD5\n", "C: USER alice\nS: +OK\nC: PASS secret\nS: +OK\n"},
      {"", "C: USER alice\nS: +OK\nC: PASS secret\nS: +OK\n"},
  };
  for (const Case& c : cases) {
    scripted::Server server("S: +OK\nC: CAPA\nS: +OK\n" + std::string(c.capa) + "S: .\n" + c.login);
    auto t = server.transport();
    scripted::Told told;
    mail::pop3::Client client(*t, {}, told);
    // The greeting has to be read first, because the server speaks first and its line would
    // otherwise be taken for the reply to CAPA.
    ASSERT_EQ(client.greeting(), Outcome::done);
    const mail::pop3::Capabilities caps = client.capabilities();
    EXPECT_EQ(client.log_in("alice", "secret", caps), Outcome::done) << c.capa;
    EXPECT_EQ(server.mismatch(), "") << c.capa;
    EXPECT_TRUE(server.finished()) << c.capa;
  }
}

TEST(Pop3Client, NeverShowsThePassword) {
  scripted::Server server("C: USER alice\nS: +OK\nC: PASS secret\nS: -ERR wrong\n");
  auto t = server.transport();
  scripted::Told told;
  mail::pop3::Client client(*t, {}, told);
  // Empty capabilities lead to USER and PASS, so the secret goes out in a command of its own, the
  // one refused here.
  EXPECT_EQ(client.log_in("alice", "secret", {}), Outcome::refused);
  // Other errors begin with the command sent, such as "RETR 1:". For this step the message names
  // "the password" instead, and comparing the whole text would reveal any trace of the command's
  // argument.
  EXPECT_EQ(told.text, "the password: the server refused: -ERR wrong\n");
}

}  // namespace
