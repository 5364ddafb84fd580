// The IMAP fetch session and the folder list against scripted servers: what
// is stored and recorded, what is deleted, and when the connection is
// secured or the session ends before the login (PREAUTH).
#include "mail/fetch/imap_fetch.h"

#include <gtest/gtest.h>

#include <string>

#include "mail_layer/memory_store.h"
#include "mail_layer/scripted_server.h"

namespace {

using mail::Outcome;

struct Ran {
  Outcome outcome = Outcome::done;
  std::string told, printed, mismatch;
  bool finished = false;
  bool upgraded = false;
};

mail::ImapAccount account(mail::Security security = mail::Security::automatic) {
  mail::ImapAccount a;
  a.server.host = "127.0.0.1";
  a.server.port = 143;
  a.server.security = security;
  a.user = "alice";
  a.password = "secret";
  return a;
}

Ran fetch(const std::string& script, mail::ImapFetchOptions options, memory::Shelf* shelf) {
  scripted::Server server(script);
  scripted::Connector connector(server);
  scripted::Told told;
  memory::Printed printed;
  mail::PrintReport report;
  options.label = "127.0.0.1:143";
  mail::FetchContext context{connector, shelf ? memory::on(*shelf) : mail::OpenStore{}, printed.out,
                             report, told};
  Ran r;
  r.outcome = mail::imap_fetch(account(), options, context);
  r.told = told.text;
  r.printed = printed.text();
  r.mismatch = server.mismatch();
  r.finished = server.finished();
  return r;
}

const char* const logged_in =
    "S: * OK [CAPABILITY IMAP4rev1] ready\n"
    "C: t1 LOGIN \"alice\" \"secret\"\nS: t1 OK [CAPABILITY IMAP4rev1 UIDPLUS] in\n";

// Two messages, UIDs 4 and 6 under UIDVALIDITY 7; 18 bytes each with CR LF.
std::string two_messages(const char* select) {
  return std::string(logged_in) + "C: t2 " + select +
         " \"INBOX\"\nS: * 2 EXISTS\nS: * OK [UIDVALIDITY 7] ok\nS: t2 OK done\n"
         "C: t3 UID FETCH 1:* (UID FLAGS RFC822.SIZE)\n"
         "S: * 1 FETCH (UID 4 FLAGS ())\nS: * 2 FETCH (UID 6 FLAGS (\\Seen))\nS: t3 OK done\n";
}

const char* const both_bodies =
    "C: t4 UID FETCH 4,6 (UID RFC822.SIZE BODY.PEEK[])\n"
    "S: * 1 FETCH (UID 4 BODY[] {18}\nS: Subject: a\nS: \nS: hi\nS: )\n"
    "S: * 2 FETCH (UID 6 BODY[] {18}\nS: Subject: b\nS: \nS: ho\nS: )\n"
    "S: t4 OK done\n";

TEST(ImapFetch, StoresEachBodyWithLfLineEndsAndRecordsItsUid) {
  memory::Shelf shelf;
  const Ran r = fetch(two_messages("EXAMINE") + both_bodies + "C: t5 LOGOUT\nS: * BYE\nS: t5 OK\n",
                      {}, &shelf);
  EXPECT_EQ(r.outcome, Outcome::done) << r.told;
  EXPECT_EQ(r.mismatch, "");
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.told, "");
  EXPECT_EQ(shelf.key, "imap alice@127.0.0.1:143 INBOX");  // the server named by its port too
  EXPECT_EQ(shelf.messages, (std::vector<std::string>{"Subject: a\n\nhi\n", "Subject: b\n\nho\n"}));
  EXPECT_EQ(shelf.recorded, (std::set<std::string>{"7:4", "7:6"}));
  EXPECT_TRUE(shelf.saved);
  EXPECT_NE(r.printed.find("=== 127.0.0.1:143 INBOX UID 4\n"), std::string::npos) << r.printed;
  EXPECT_NE(r.printed.find("=== 127.0.0.1:143 INBOX UID 6\n"), std::string::npos);
}

TEST(ImapFetch, DeletesOnlyWhatIsStored) {
  memory::Shelf shelf;
  shelf.recorded = {"7:4"};
  mail::ImapFetchOptions options;
  options.remove = true;
  const Ran r = fetch(two_messages("SELECT") +
                          "C: t4 UID FETCH 6 (UID RFC822.SIZE BODY.PEEK[])\n"
                          "S: * 2 FETCH (UID 6 BODY[] {18}\nS: Subject: b\nS: \nS: ho\nS: )\n"
                          "S: t4 OK done\n"
                          "C: t5 UID STORE 4,6 +FLAGS.SILENT (\\Deleted)\nS: t5 OK\n"
                          "C: t6 UID EXPUNGE 4,6\nS: t6 OK\n"
                          "C: t7 LOGOUT\nS: t7 OK\n",
                      options, &shelf);
  EXPECT_EQ(r.outcome, Outcome::done) << r.told;
  EXPECT_EQ(r.mismatch, "");
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(shelf.messages.size(), 1u);
}

TEST(ImapFetch, TellsANewUidValidityAndBodiesThatDidNotCome) {
  memory::Shelf shelf;
  shelf.recorded = {"3:4"};
  const Ran r = fetch(two_messages("EXAMINE") +
                          "C: t4 UID FETCH 4,6 (UID RFC822.SIZE BODY.PEEK[])\n"
                          "S: * 1 FETCH (UID 4 BODY[] {18}\nS: Subject: a\nS: \nS: hi\nS: )\n"
                          "S: t4 OK done\nC: t5 LOGOUT\nS: t5 OK\n",
                      {}, &shelf);
  EXPECT_EQ(r.outcome, Outcome::done) << r.told;
  EXPECT_EQ(r.told,
            "127.0.0.1:143: the folder INBOX has a new UIDVALIDITY (7, was 3): the server has "
            "numbered its messages anew, so all of them are fetched again\n"
            "127.0.0.1:143: message UID 6 did not come (expunged meanwhile?)\n");
  EXPECT_EQ(shelf.recorded, (std::set<std::string>{"7:4"}));
}

TEST(ImapFetch, AStoreThatFailsStopsTheRun) {
  memory::Shelf shelf;
  shelf.refuse_writes = "the disk is full";
  const Ran r = fetch(two_messages("EXAMINE") + both_bodies, {}, &shelf);
  EXPECT_EQ(r.outcome, Outcome::local_error);
  EXPECT_EQ(r.told, "the disk is full\n");
  EXPECT_TRUE(shelf.messages.empty());
}

Ran folders(const std::string& script, mail::Security security, std::vector<std::string>& names) {
  scripted::Server server(script);
  scripted::Connector connector(server);
  scripted::Told told;
  Ran r;
  r.outcome = mail::imap_folders(account(security), "127.0.0.1:143", told, names, connector);
  r.told = told.text;
  r.mismatch = server.mismatch();
  r.finished = server.finished();
  r.upgraded = server.upgraded();
  return r;
}

// LOGIN as tag `n`, then the folder list and LOGOUT.
std::string login_and_list(int n) {
  const std::string t = "t" + std::to_string(n), u = "t" + std::to_string(n + 1),
                    v = "t" + std::to_string(n + 2);
  return "C: " + t + " LOGIN \"alice\" \"secret\"\nS: " + t + " OK [CAPABILITY IMAP4rev1] in\n" +
         "C: " + u + " LIST \"\" \"*\"\nS: * LIST () \"/\" INBOX\nS: " + u + " OK\n" + "C: " + v +
         " LOGOUT\nS: " + v + " OK\n";
}

// No password in the clear to a peer elsewhere: no connection secure enough
// (exit 3), as over POP3 and SMTP, and nothing sent.
TEST(ImapFolders, APlainConnectionElsewhereGetsNoPassword) {
  scripted::Server server("S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\n");
  scripted::Connector connector(server);
  connector.loopback = false;
  scripted::Told told;
  std::vector<std::string> names;
  EXPECT_EQ(mail::imap_folders(account(mail::Security::automatic), "127.0.0.1:143", told, names,
                               connector),
            Outcome::no_connection);
  EXPECT_NE(told.text.find("is not encrypted, so the password is not sent"), std::string::npos)
      << told.text;
  EXPECT_EQ(server.mismatch(), "");
}

// The security each setting asks for against what each server offers.
TEST(ImapFolders, SecuresTheConnectionAsTheSettingsAsk) {
  struct Case {
    mail::Security security;
    std::string script;
    Outcome outcome;
    bool upgraded;
    const char* told;
  };
  const std::string offered = "S: * OK [CAPABILITY IMAP4rev1 STARTTLS] hi\n";
  const std::string absent = "S: * OK [CAPABILITY IMAP4rev1] hi\n";
  // A new client over TLS: its tags begin again.
  const std::string upgrade =
      "C: t1 STARTTLS\nS: t1 OK go\nT:\nC: t1 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: t1 OK\n";
  const Case cases[] = {
      {mail::Security::automatic, offered + upgrade + login_and_list(2), Outcome::done, true, ""},
      {mail::Security::starttls, offered + upgrade + login_and_list(2), Outcome::done, true, ""},
      {mail::Security::automatic, absent + login_and_list(1), Outcome::done, false, ""},
      {mail::Security::starttls, absent, Outcome::no_connection, false,
       "127.0.0.1:143: the server does not offer STARTTLS\n"},
      {mail::Security::tls, offered + login_and_list(1), Outcome::done, false, ""},
      // Already logged in: nothing can be secured after, and no LOGIN is sent.
      {mail::Security::automatic,
       "S: * PREAUTH [CAPABILITY IMAP4rev1] in\nC: t1 LIST \"\" \"*\"\n"
       "S: * LIST () \"/\" INBOX\nS: t1 OK\n"
       "C: t2 LOGOUT\nS: t2 OK\n",
       Outcome::done, false, ""},
      {mail::Security::starttls, "S: * PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] in\n",
       Outcome::no_connection, false,
       "127.0.0.1:143: the server logs in at once (PREAUTH), before STARTTLS could be asked for, "
       "which --starttls requires\n"},
      // Bytes after the go-ahead would pass for having come through TLS: no
      // connection secure enough, as over POP3 and SMTP.
      {mail::Security::automatic, offered + "C: t1 STARTTLS\nS: t1 OK go\nS: * OK forged\n",
       Outcome::no_connection, false,
       "127.0.0.1:143: STARTTLS: the server sent more after its go-ahead; the session ends (it may "
       "be an attack on the connection)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    const Ran r = folders(c.script, c.security, names);
    EXPECT_EQ(r.outcome, c.outcome) << c.script << r.told;
    EXPECT_EQ(r.upgraded, c.upgraded) << c.script;
    EXPECT_EQ(r.told, c.told) << c.script;
    if (c.outcome == Outcome::done) {
      EXPECT_EQ(r.mismatch, "") << c.script;
      EXPECT_TRUE(r.finished) << c.script;
      EXPECT_EQ(names, (std::vector<std::string>{"INBOX"})) << c.script;
    }
  }
}

TEST(ImapFolders, GivesNamesInUtf8AndTellsThoseThatAreNotModifiedUtf7) {
  std::vector<std::string> names;
  const Ran r = folders(std::string(logged_in) +
                            "C: t2 LIST \"\" \"*\"\nS: * LIST () \"/\" \"&U9dP4Xux-\"\n"
                            "S: * LIST () \"/\" \"a&-b&Zm\"\nS: t2 OK\nC: t3 LOGOUT\nS: t3 OK\n",
                        mail::Security::automatic, names);
  EXPECT_EQ(r.outcome, Outcome::done) << r.told;
  EXPECT_EQ(names, (std::vector<std::string>{"\xE5\x8F\x97\xE4\xBF\xA1\xE7\xAE\xB1", "a&-b&Zm"}));
  EXPECT_EQ(r.told,
            "127.0.0.1:143: a folder name that is not modified UTF-7, shown as sent: a&-b&Zm\n");
}

}  // namespace

// A watch stays on its connection: the folder selected once, each new
// message told while IDLE is begun again on the same connection; a
// connection that breaks while idle ends the watch with a broken one.
TEST(ImapWatch, TellsEachNewMessageOnOneConnection) {
  const std::string selected =
      "S: * OK [CAPABILITY IMAP4rev1] ready\n"
      "C: t1 LOGIN \"alice\" \"secret\"\nS: t1 OK [CAPABILITY IMAP4rev1 IDLE] in\n"
      "C: t2 EXAMINE \"Work\"\nS: * 2 EXISTS\nS: * OK [UIDVALIDITY 7] ok\nS: t2 OK done\n"
      "C: t3 IDLE\nS: + idling\nS: * OK still here\nS: * 3 EXISTS\nC: DONE\nS: t3 OK done\n"
      "C: t4 IDLE\nS: + idling\n";
  const struct {
    std::string rest;
    Outcome outcome;
    int changes;
  } cases[] = {
      {"S: * 2 EXPUNGE\nS: * 3 EXISTS\nC: DONE\nS: t4 OK done\nC: t5 LOGOUT\nS: * BYE\nS: t5 OK\n",
       Outcome::done, 2},
      {"", Outcome::broken, 1},
  };
  for (const auto& c : cases) {
    scripted::Server server(selected + c.rest);
    scripted::Connector connector(server);
    scripted::Told told;
    mail::ImapFetchOptions options;
    options.folder = "Work";
    int selections = 0, changes = 0;
    mail::FolderWatching calls;
    calls.selected = [&] { return ++selections > 0; };
    calls.changed = [&] { return ++changes < 2; };  // the second ends the watch
    bool offered = false;
    const Outcome o = mail::imap_watch(account(), options, calls, told, offered, connector);
    EXPECT_EQ(o, c.outcome) << told.text;
    EXPECT_TRUE(offered);
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(server.mismatch(), "");
    if (c.outcome == Outcome::done) {
      EXPECT_TRUE(server.finished());
    }
  }
}
