// The SMTP conversation and the sending session against scripted servers:
// the login chosen from what EHLO offers, the envelope and the message as
// they go, the replies judged, and the security each setting asks for.
#include "mail/protocols/smtp_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mail/core/platform.h"
#include "mail/protocols/smtp.h"
#include "mail_layer/scripted_server.h"

namespace {

using mail::Outcome;

const std::string me = mail::platform::host_name();

struct Talk {
  explicit Talk(const std::string& script) : server(script) {}
  scripted::Server server;
  std::unique_ptr<mail::Transport> transport = server.transport();
  scripted::Told told;
  mail::smtp::Client client{*transport, {}, "127.0.0.1:25", told};
};

TEST(SmtpClient, ChoosesTheLoginFromWhatEhloOffers) {
  struct Case {
    const char* offers;  // EHLO's lines after the first
    const char* token;
    const char* exchange;
    Outcome outcome;
  };
  // base64 of "\0alice\0secret", of "alice", of "secret", and of
  // "user=alice\x01auth=Bearer tok\x01\x01", from Python's base64.b64encode
  const Case cases[] = {
      {"S: 250-AUTH LOGIN PLAIN\n", "", "C: AUTH PLAIN AGFsaWNlAHNlY3JldA==\nS: 235 ok\n",
       Outcome::done},
      {"S: 250-AUTH=LOGIN\n", "",
       "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: YWxpY2U=\nS: 334 UGFzc3dvcmQ6\nC: c2VjcmV0\n"
       "S: 235 ok\n",
       Outcome::done},
      {"S: 250-AUTH PLAIN XOAUTH2\n", "tok",
       "C: AUTH XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\nS: 235 ok\n", Outcome::done},
      // A refused token comes as a challenge; an empty line ends it.
      {"S: 250-AUTH XOAUTH2\n", "tok",
       "C: AUTH XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\nS: 334 eyJzdGF0dXMiOiI0MDEifQ==\n"
       "C: \nS: 535 no\n",
       Outcome::refused},
      {"S: 250-AUTH PLAIN\n", "tok", "", Outcome::refused},
      {"S: 250-AUTH CRAM-MD5\n", "", "", Outcome::refused},
      {"", "", "", Outcome::refused},
  };
  for (const Case& c : cases) {
    Talk t("S: 220 hi\nC: EHLO " + me + "\nS: 250-mx greets you\n" + c.offers + "S: 250 SIZE\n" +
           c.exchange);
    ASSERT_EQ(t.client.greeting(), Outcome::done);
    mail::smtp::Offers offers;
    ASSERT_EQ(t.client.hello(me, offers), Outcome::done);
    EXPECT_EQ(t.client.authenticate("alice", "secret", c.token, offers), c.outcome) << c.offers;
    EXPECT_EQ(t.server.mismatch(), "") << c.offers;
    EXPECT_TRUE(t.server.finished()) << c.offers;
    EXPECT_EQ(t.told.text.find("secret"), std::string::npos);
  }
}

TEST(SmtpClient, SaysWhichLoginsTheServerOffers) {
  Talk t("S: 220 hi\nC: EHLO " + me + "\nS: 250-mx\nS: 250-AUTH CRAM-MD5 GSSAPI\nS: 250 SIZE\n");
  t.client.greeting();
  mail::smtp::Offers offers;
  t.client.hello(me, offers);
  EXPECT_EQ(t.client.authenticate("alice", "secret", "", offers), Outcome::refused);
  EXPECT_EQ(t.told.text,
            "127.0.0.1:25: the server offers no AUTH that the tool knows (it offers CRAM-MD5 "
            "GSSAPI; the tool knows PLAIN, LOGIN and XOAUTH2)\n");
}

TEST(SmtpClient, GreetsWithHeloWhenEhloIsNotKnown) {
  Talk t("S: 220 hi\nC: EHLO " + me + "\nS: 502 what\nC: HELO " + me + "\nS: 250 hello\n");
  t.client.greeting();
  mail::smtp::Offers offers;
  EXPECT_EQ(t.client.hello(me, offers), Outcome::done);
  EXPECT_TRUE(offers.auth.empty());
  EXPECT_TRUE(t.server.finished());
}

// A message given as bytes goes with CR LF line ends, its dots doubled and
// its last line ended.
TEST(SmtpClient, SendsTheEnvelopeAndTheMessageAsBytes) {
  Talk t(
      "C: MAIL FROM:<a@example.jp>\nS: 250 ok\nC: RCPT TO:<b@example.jp>\nS: 250 ok\n"
      "C: RCPT TO:<c@example.jp>\nS: 250 ok\nC: DATA\nS: 354 go\n"
      "C: Subject: x\nC: \nC: ..dot\nC: \rline\nC: end\nC: .\nS: 250 queued\n");
  mail::smtp::BytesWriter message("Subject: x\n\n.dot\r\n\rline\nend");
  EXPECT_EQ(t.client.send({"a@example.jp", {"b@example.jp", "c@example.jp"}}, message),
            Outcome::done)
      << t.told.text;
  EXPECT_EQ(t.server.mismatch(), "");
  EXPECT_TRUE(t.server.finished());
}

TEST(SmtpClient, JudgesEachReply) {
  struct Case {
    const char* rcpt_reply;
    Outcome outcome;
    const char* told;
  };
  const Case cases[] = {
      {"S: 550 no such user\n", Outcome::refused,
       "recipient b@example.jp: the server refused: 550 no such user\n"},
      {"S: 451-try\nS: 451 later\n", Outcome::failed_for_now,
       "recipient b@example.jp: the server failed for now: 451-try / 451 later\n"},
      {"S: 354 what\n", Outcome::broken, "recipient b@example.jp: unexpected reply: 354 what\n"},
      {"S: 250-ok\nS: 251 other\n", Outcome::broken,
       "recipient b@example.jp: the server's answer is no SMTP reply: 251 other\n"},
      {"S: hello\n", Outcome::broken,
       "recipient b@example.jp: the server's answer is no SMTP reply: hello\n"},
      {"", Outcome::broken,
       "recipient b@example.jp: the connection broke off (the server closed the connection)\n"},
  };
  for (const Case& c : cases) {
    Talk t(std::string("C: MAIL FROM:<a@example.jp>\nS: 250 ok\nC: RCPT TO:<b@example.jp>\n") +
           c.rcpt_reply);
    mail::smtp::BytesWriter message("x");
    EXPECT_EQ(t.client.send({"a@example.jp", {"b@example.jp"}}, message), c.outcome)
        << c.rcpt_reply;
    EXPECT_EQ(t.told.text, c.told);
  }
}

// A composed message: text dot-stuffed as sendjis sends it, Shift_JIS text
// as the base64 of its ISO-2022-JP form, a file as base64 over a stream that
// is not the library's socket.
TEST(SmtpPieces, WritesEachPieceAsTheLibrarySendsIt) {
  const std::string path = testing::TempDir() + "smtp_pieces.txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("hello", f);
  std::fclose(f);
  const mail::AttachmentFile file{path, "a.txt", 5};
  std::vector<mail::Piece> pieces(3);
  pieces[0].sjis = "Subject: x\r\n\r\n.dot\r\n";
  pieces[1].kind = mail::Piece::Kind::base64_text;
  pieces[1].sjis = "\x93\xfa\x96\x7b";  // "日本" in Shift_JIS
  pieces[2].kind = mail::Piece::Kind::file_base64;
  pieces[2].file = &file;
  scripted::Server server("");
  auto t = server.transport();
  scripted::Told told;
  mail::PiecesWriter writer(pieces);
  EXPECT_EQ(writer.write(*t, {}, told), Outcome::done) << told.text;
  // "\x1b$BF|K\\\x1b(B" in base64, and "hello", from Python's base64.b64encode
  EXPECT_EQ(server.sent(), "Subject: x\r\n\r\n..dot\r\nGyRCRnxLXBsoQg==aGVsbG8=");
  EXPECT_EQ(told.text, "note: attaching " + path + " (5 bytes)\n");
  // Over a stream the library's upload window does not watch, the progress
  // is told instead.
  EXPECT_EQ(told.uploaded, 5u);
  EXPECT_EQ(told.upload_total, 5u);
  std::remove(path.c_str());
}

// The whole session: the security each setting asks for against what each
// server offers, then the login and the message.
TEST(SmtpSend, SecuresTheConnectionAsTheSettingsAsk) {
  struct Case {
    mail::Security security;
    std::string opening;
    Outcome outcome;
    bool upgraded;
    const char* told;
  };
  const std::string ehlo = "C: EHLO " + me + "\n";
  // The first line of EHLO's reply is its greeting; the offers follow.
  const std::string offered =
      "S: 220 hi\n" + ehlo + "S: 250-mx\nS: 250-STARTTLS\nS: 250 AUTH PLAIN\n";
  const std::string absent = "S: 220 hi\n" + ehlo + "S: 250-mx\nS: 250 AUTH PLAIN\n";
  const std::string upgrade =
      "C: STARTTLS\nS: 220 go\nT:\n" + ehlo + "S: 250-mx\nS: 250 AUTH PLAIN\n";
  const Case cases[] = {
      {mail::Security::automatic, offered + upgrade, Outcome::done, true, ""},
      {mail::Security::starttls, offered + upgrade, Outcome::done, true, ""},
      {mail::Security::automatic, absent, Outcome::done, false, ""},
      {mail::Security::starttls, absent, Outcome::no_connection, false,
       "127.0.0.1:25: the server offers no STARTTLS, which --starttls requires\n"},
      {mail::Security::tls, offered, Outcome::done, false, ""},
      // Bytes after the go-ahead would pass for having come through TLS.
      {mail::Security::automatic, offered + "C: STARTTLS\nS: 220 go\nS: 250 forged\n",
       Outcome::no_connection, false,
       "127.0.0.1:25: the server sent more than its go-ahead to TLS\n"},
  };
  const std::string rest =
      "C: AUTH PLAIN AGFsaWNlAHNlY3JldA==\nS: 235 ok\n"
      "C: MAIL FROM:<a@example.jp>\nS: 250 ok\nC: RCPT TO:<b@example.jp>\nS: 250 ok\n"
      "C: DATA\nS: 354 go\nC: hi\nC: .\nS: 250 queued\nC: QUIT\nS: 221 bye\n";
  for (const Case& c : cases) {
    const bool goes_on = c.outcome == Outcome::done;
    scripted::Server server(c.opening + (goes_on ? rest : ""));
    scripted::Connector connector(server);
    scripted::Told told;
    mail::SmtpTarget target;
    target.server.host = "127.0.0.1";
    target.server.port = 25;
    target.server.security = c.security;
    target.user = "alice";
    target.password = "secret";
    mail::smtp::BytesWriter message("hi\n");
    EXPECT_EQ(mail::smtp_send(target, {"a@example.jp", {"b@example.jp"}}, message, told, connector),
              c.outcome)
        << c.opening << told.text;
    EXPECT_EQ(server.upgraded(), c.upgraded) << c.opening;
    EXPECT_EQ(told.text, c.told) << c.opening;
    if (goes_on) {
      EXPECT_EQ(server.mismatch(), "") << c.opening;
      EXPECT_TRUE(server.finished()) << c.opening;
    }
  }
}

}  // namespace
