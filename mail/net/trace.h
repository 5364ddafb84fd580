// trace.h -- a conversation watched as it happens, for -v: every byte each
// way and the TLS session agreed, handed to an observer that the command
// gives. The mail layer never prints any of it itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/net/transport.h"

namespace mail {

// What a TLS handshake settled, as the backend tells it.
struct TlsFacts {
  std::string version;             // "TLSv1.3"
  std::string cipher;              // "TLS_AES_256_GCM_SHA384"
  std::string subject, issuer;     // of the server's certificate, one line each
  std::vector<std::string> names;  // its DNS and IP names
};

class TraceObserver {
 public:
  virtual ~TraceObserver() = default;
  virtual void sent(std::string_view bytes) = 0;      // as the protocol wrote them, before TLS
  virtual void received(std::string_view bytes) = 0;  // as they came, after TLS
  virtual void connected(const std::string& peer) = 0;
  virtual void secured(const TlsFacts& facts) = 0;
};

// `inner` with every byte that passes shown to `observer` (which must
// outlive it). The traced stream offers no plain socket, so that an upload
// passes through it too.
std::unique_ptr<Transport> traced(std::unique_ptr<Transport> inner, TraceObserver& observer);
// The stream under a traced one (itself when it is not traced), for the
// TLS handshake to run on.
std::unique_ptr<Transport> untraced(std::unique_ptr<Transport> transport);

}  // namespace mail
