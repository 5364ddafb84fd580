// smtp.cpp -- a message sent: the connection and its security, then the
// conversation; a composed message's pieces written as the library sends
// them, files by its upload with its progress.
#include "mail/protocols/smtp.h"

#include <cstdio>
#include <functional>
#include <memory>

#include "mail/core/library.h"
#include "mail/core/platform.h"
#include "mail/mime/base64_lines.h"
#include "mail/net/credentials.h"
#include "tegamix.h"

namespace mail {
namespace {

// A file as base64 over a stream that the library's upload cannot use.
bool stream_file_base64(Transport& to, Patience patience, const AttachmentFile& file,
                        Diagnostics& diagnostics) {
  std::FILE* f = platform::open_file(file.path, "rb");
  if (!f) return false;
  auto send = [&](const std::string& bytes) {
    return to.write_all(bytes, patience.reply_deadline()) == Io::ok;
  };
  Base64Lines lines;
  std::string chunk(1 << 16, '\0');
  std::int64_t left = file.size;
  bool ok = true;
  while (ok && left > 0) {
    const std::size_t want = left < static_cast<std::int64_t>(chunk.size())
                                 ? static_cast<std::size_t>(left)
                                 : chunk.size();
    const std::size_t got = std::fread(chunk.data(), 1, want, f);
    if (got == 0) break;
    left -= static_cast<std::int64_t>(got);
    ok = send(lines.add(std::string_view(chunk.data(), got)));
    if (ok)
      diagnostics.upload(static_cast<std::uint64_t>(file.size - left),
                         static_cast<std::uint64_t>(file.size));
  }
  std::fclose(f);
  if (file.size > 0) diagnostics.progress_end();
  return ok && left == 0 && send(lines.finish());
}

// A file by the library's upload, or as base64 over an encrypted stream.
bool upload(Transport& to, Patience patience, const AttachmentFile& file,
            Diagnostics& diagnostics) {
  // The upload's own progress is the library's to show; this names it.
  diagnostics.note({}, "attaching " + file.path + " (" + std::to_string(file.size) + " bytes)");
  const int sock = to.plain_socket();
  const auto size = static_cast<unsigned>(file.size);
  // The library's upload takes the file's name in the ANSI code page.
  std::string library_path;
  const bool whole =
      sock != -1 && platform::library_path(file.path, library_path)
          ? ::sendsockfile64(sock, library_path.c_str(), size) == static_cast<int>(size)
          : stream_file_base64(to, patience, file, diagnostics);
  if (!whole) diagnostics.error({}, "the upload of " + file.path + " did not complete");
  return whole;
}

// A local reason not to go on (no TLS where it is needed, a certificate
// that does not verify, credentials that may not go in the clear).
Outcome unsafe(Diagnostics& diagnostics, const SecureConnection& c, const std::string& why) {
  diagnostics.error(c.peer, why);
  return Outcome::no_connection;
}

// The greeting, EHLO and the upgrade to TLS as the settings ask; `client`
// and `offers` as they stand over the final stream.
Outcome secure(const ServerSettings& server, SecureConnection& connection, Connector& connector,
               std::unique_ptr<smtp::Client>& client, smtp::Offers& offers,
               Diagnostics& diagnostics) {
  const Patience patience = server.patience;
  const std::string me = platform::host_name();
  client =
      std::make_unique<smtp::Client>(*connection.transport, patience, connection.peer, diagnostics);
  Outcome st;
  if ((st = client->greeting()) != Outcome::done) {
    // A server that speaks TLS from the first byte waits for the client and
    // says nothing: the likeliest reason for a greeting that never comes.
    if (st == Outcome::broken && !connection.encrypted)
      diagnostics.error("greeting",
                        "a server that speaks TLS from the first byte sends no "
                        "greeting: if port " +
                            std::to_string(server.port) +
                            " is such a port (465 usually is), use --tls (smtp-tls = yes "
                            "in the accounts file)");
    return st;
  }
  if ((st = client->hello(me, offers)) != Outcome::done) return st;
  if (connection.encrypted || server.security == Security::tls) return Outcome::done;
  if (!offers.starttls) {
    if (server.security == Security::starttls)
      return unsafe(diagnostics, connection,
                    "the server offers no STARTTLS, which --starttls requires");
    return Outcome::done;
  }
  if ((st = client->starttls()) != Outcome::done) return st;
  std::string error;
  if (!connector.upgrade(connection, client->reader(), server, error))
    return unsafe(diagnostics, connection, error);
  client =
      std::make_unique<smtp::Client>(*connection.transport, patience, connection.peer, diagnostics);
  // What was offered in the clear counts for nothing now.
  return client->hello(me, offers);
}

}  // namespace

Outcome PiecesWriter::write(Transport& to, Patience patience, Diagnostics& diagnostics) {
  auto send = [&](const std::string& bytes) {
    return to.write_all(bytes, patience.reply_deadline()) == Io::ok;
  };
  for (const Piece& p : pieces_) {
    bool ok = true;
    switch (p.kind) {
      case Piece::Kind::text:
        ok = send(lib::shift2jis(smtp::dot_stuffed(p.sjis)));
        break;
      case Piece::Kind::base64_text:
        ok = send(lib::bencode(lib::shift2jis(p.sjis)));
        break;
      case Piece::Kind::file_base64:
        if (!upload(to, patience, *p.file, diagnostics)) return Outcome::broken;
        break;
    }
    if (!ok) return smtp::connection_lost(diagnostics, "sending the message", to.error());
  }
  return Outcome::done;
}

namespace {

// The session up to the envelope: connected, secured and logged in; then
// `then` with the client and what the server offers.
Outcome session(const SmtpTarget& target, Diagnostics& diagnostics, Connector& connector,
                const std::function<Outcome(smtp::Client&, const smtp::Offers&)>& then,
                bool* reached = nullptr) {
  const ServerSettings& server = target.server;
  SecureConnection connection;
  std::string error;
  if (!connector.open(server, connection, error)) {
    diagnostics.error(server.host + " port " + std::to_string(server.port), error);
    return Outcome::no_connection;
  }
  std::unique_ptr<smtp::Client> client;
  smtp::Offers offers;
  Outcome st;
  if ((st = secure(server, connection, connector, client, offers, diagnostics)) != Outcome::done)
    return st;
  if (reached) *reached = true;
  if (!target.user.empty()) {
    if (!credentials_allowed(connection, server, error))
      return unsafe(diagnostics, connection, error);
    st = client->authenticate(target.user, target.password, target.oauth2_token, offers);
    if (st != Outcome::done) return st;
  }
  if ((st = then(*client, offers)) != Outcome::done) return st;
  // The mail is accepted whatever QUIT gets.
  client->quit();
  return Outcome::done;
}

}  // namespace

Outcome smtp_send(const SmtpTarget& target, const Envelope& envelope, smtp::MessageWriter& message,
                  Diagnostics& diagnostics, Connector& connector) {
  return session(target, diagnostics, connector, [&](smtp::Client& client, const smtp::Offers&) {
    return client.send(envelope, message);
  });
}

Outcome smtp_send_prepared(const SmtpTarget& target, const Envelope& envelope,
                           const PreparedSender& prepare, Diagnostics& diagnostics,
                           Connector& connector, bool* reached) {
  return session(
      target, diagnostics, connector,
      [&](smtp::Client& client, const smtp::Offers& offers) {
        PreparedBytes ready;
        std::string why;
        if (!prepare(offers.eight_bit_mime, offers.smtputf8, ready, why)) {
          diagnostics.error(target.server.host, why);
          client.quit();
          return Outcome::refused;
        }
        std::string parameters;
        if (ready.eight_bit && offers.eight_bit_mime) parameters += " BODY=8BITMIME";
        if (ready.smtputf8) parameters += " SMTPUTF8";
        smtp::BytesWriter writer(ready.bytes);
        return client.send(envelope, writer, parameters);
      },
      reached);
}

Outcome smtp_send(const SmtpTarget& target, const Envelope& envelope,
                  const std::vector<Piece>& message, Diagnostics& diagnostics) {
  PiecesWriter writer(message);
  return smtp_send(target, envelope, writer, diagnostics);
}

Outcome smtp_send(const SmtpTarget& target, const Envelope& envelope, std::string_view message,
                  Diagnostics& diagnostics) {
  smtp::BytesWriter writer(message);
  return smtp_send(target, envelope, writer, diagnostics);
}

}  // namespace mail
