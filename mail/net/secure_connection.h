// secure_connection.h -- the connection every conversation starts with:
// plain, or TLS from the first byte, or upgraded after STARTTLS (STLS), and
// the rule for when credentials may go over it.
#pragma once

#include <string>

#include "mail/net/line_reader.h"
#include "mail/net/tcp_connect.h"
#include "mail/net/tls_transport.h"

namespace mail {

class TraceObserver;  // trace.h

// --tls: TLS from the first byte; --starttls: the upgrade is required;
// automatic: the upgrade when the server offers it, else plain.
enum class Security { automatic, starttls, tls };

struct ServerSettings {
  std::string host;
  int port = 0;
  Security security = Security::automatic;
  std::string cafile;              // extra trust anchors, or empty
  CertificatePin pin;              // the one certificate accepted, when set
  bool allow_plain_auth = false;   // credentials over plain to a non-loopback address
  TraceObserver* trace = nullptr;  // -v: shown the conversation

  // The waits of a conversation with the server.
  Patience patience = Patience::of_wait(std::chrono::seconds(60));
};

struct SecureConnection : Connection {
  bool encrypted = false;
};

// Connects (every address of the host in turn), with the TLS handshake at
// once under Security::tls. False with `error` saying why.
bool open_connection(const ServerSettings& server, SecureConnection& out, std::string& error);

// The handshake after the server's go-ahead to STARTTLS or STLS. Refused when
// the server sent more than its go-ahead (bytes that would pass for having
// come through TLS). The caller makes a new reader over the new transport.
bool upgrade_connection(SecureConnection& connection, const LineReader& reader,
                        const ServerSettings& server, std::string& error);

// Where conversations get their connection and its TLS: the network by
// default (open_connection, upgrade_connection), a script in the tests.
class Connector {
 public:
  virtual ~Connector() = default;
  virtual bool open(const ServerSettings& server, SecureConnection& out, std::string& error);
  virtual bool upgrade(SecureConnection& connection, const LineReader& reader,
                       const ServerSettings& server, std::string& error);
};

// The network's.
Connector& network();

// Whether credentials may go over this connection (see may_send_credentials).
bool credentials_allowed(const SecureConnection& connection, const ServerSettings& server,
                         std::string& error);

}  // namespace mail
