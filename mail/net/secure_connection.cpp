// secure_connection.cpp -- connect, TLS at once or after the upgrade, and
// the credentials rule.
#include "mail/net/secure_connection.h"

#include "mail/net/credentials.h"

namespace mail {

bool open_connection(const ServerSettings& server, SecureConnection& out, std::string& error) {
  const Patience patience = server.patience;
  if (!connect_tcp(server.host, server.port, patience, out, error)) return false;
  if (server.security != Security::tls) return true;
  out.transport = start_tls(std::move(out.transport), {server.host, server.cafile, server.pin},
                            patience.reply_deadline(), error);
  if (!out.transport) return false;
  out.encrypted = true;
  return true;
}

bool upgrade_connection(SecureConnection& connection, const LineReader& reader,
                        const ServerSettings& server, std::string& error) {
  if (reader.pending() > 0) {
    error = "the server sent more than its go-ahead to TLS; the session ends (it may be an attack "
            "on the connection)";
    return false;
  }
  const Patience patience = server.patience;
  connection.transport = start_tls(std::move(connection.transport), {server.host, server.cafile, server.pin},
                                   patience.reply_deadline(), error);
  if (!connection.transport) return false;
  connection.encrypted = true;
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
  static struct Network : Connector {
  } connector;
  return connector;
}

bool credentials_allowed(const SecureConnection& connection, const ServerSettings& server,
                         std::string& error) {
  return may_send_credentials(connection.encrypted, connection.loopback, server.allow_plain_auth,
                              connection.peer, error);
}

}  // namespace mail
