// secure_connection.cpp -- connect, TLS at once or after the upgrade, and
// the credentials rule.
#include "mail/net/secure_connection.h"

#include "mail/net/credentials.h"
#include "mail/net/trace.h"

namespace mail {

namespace {

// A handshake that fails before any certificate came: most often a port
// that speaks plain text first, where the upgrade is asked for instead.
std::string plain_port_hint(int port) {
  // Ports 25 and 587 lead to 465, 110 to 995 and 143 to 993. Any other, say 2525, gives 0 and the
  // hint without a port number.
  const int tls_port = port == 25 || port == 587 ? 465 : port == 110 ? 995 : port == 143 ? 993 : 0;
  std::string hint = "; the server does not seem to speak TLS from the first byte";
  if (tls_port)
    hint += " (port " + std::to_string(port) +
            " is plain, made secure by STARTTLS): use --starttls, or port " +
            std::to_string(tls_port) + " for TLS from the first byte";
  else
    hint += ": if it upgrades by STARTTLS, use --starttls instead of --tls";
  return hint;
}

// The observer, when there is one, sees the stream above TLS.
void watch(const ServerSettings& server, SecureConnection& c) {
  // Without an observer the stream stays unwrapped. With one, the facts are told before wrapping,
  // so secured() comes ahead of any byte sent over the new stream.
  if (!server.trace) return;
  TlsFacts facts;
  if (c.encrypted && c.transport->tls_facts(facts)) server.trace->secured(facts);
  c.transport = traced(std::move(c.transport), *server.trace);
}

}  // namespace

// Under `automatic` and `starttls` the connection comes back plain, and upgrade_connection() is a
// later, separate call.
bool open_connection(const ServerSettings& server, SecureConnection& out, std::string& error) {
  const Patience patience = server.patience;
  if (!connect_tcp(server.host, server.port, patience, out, error)) return false;
  if (server.trace) server.trace->connected(out.peer);
  if (server.security == Security::tls) {
    // The settings are filled by position. host and cafile are both strings, so swapping them
    // would still compile.
    out.transport = start_tls(std::move(out.transport), {server.host, server.cafile, server.pin},
                              patience.reply_deadline(), error);
    if (!out.transport) {
      // 25 is the length of "the server's certificate " with its last space, the words describe()
      // starts with. Changing them there means changing both the text and the count here.
      if (error.compare(0, 25, "the server's certificate ") != 0)
        error += plain_port_hint(server.port);
      return false;
    }
    out.encrypted = true;
  }
  watch(server, out);
  return true;
}

bool upgrade_connection(SecureConnection& connection, const LineReader& reader,
                        const ServerSettings& server, std::string& error) {
  // Bytes already in the reader came before encryption, yet would be read as if they had come
  // through TLS. So this is checked before the handshake starts.
  if (reader.pending() > 0) {
    error =
        "the server sent more than its go-ahead to TLS; the session ends (it may be an attack "
        "on the connection)";
    return false;
  }
  const Patience patience = server.patience;
  // The trace wrapper comes off first, else the observer would be shown the handshake and
  // encrypted records; watch() puts a new one above TLS. On failure connection.transport is left
  // null, so the conversation cannot go on in plain text.
  connection.transport =
      start_tls(untraced(std::move(connection.transport)), {server.host, server.cafile, server.pin},
                patience.reply_deadline(), error);
  if (!connection.transport) return false;
  connection.encrypted = true;
  watch(server, connection);
  return true;
}

bool Connector::open(const ServerSettings& server, SecureConnection& out, std::string& error) {
  return open_connection(server, out, error);
}

bool Connector::upgrade(SecureConnection& connection, const LineReader& reader,
                        const ServerSettings& server, std::string& error) {
  return upgrade_connection(connection, reader, server, error);
}

Connector& network() {
  // Made at the first call and shared by all callers. It adds nothing to Connector, whose own
  // methods already go to the network.
  static struct Network : Connector {
  } connector;
  return connector;
}

bool credentials_allowed(const SecureConnection& connection, const ServerSettings& server,
                         std::string& error) {
  // `encrypted` becomes true only after start_tls has returned a stream, so a connection not yet
  // upgraded is judged as plain.
  return may_send_credentials(connection.encrypted, connection.loopback, server.allow_plain_auth,
                              connection.peer, error);
}

}  // namespace mail
