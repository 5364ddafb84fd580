// tls_transport.h -- TLS over a connected transport: the certificate checked
// against the system's trust store (and a file of extra anchors) and the
// server's name. OpenSSL on POSIX systems (posix/), Schannel on Windows
// (win32/); the conversations never know which.
#pragma once

#include <memory>
#include <string>

#include "mail/net/certificate_pin.h"
#include "mail/net/transport.h"

namespace mail {

struct TlsSettings {
  // The name the certificate must be for: a host name or an IP address.
  std::string host;
  // A PEM file of certificates trusted besides the system's, or empty.
  std::string cafile;
  // When set, this certificate (or its public key) is accepted, whoever
  // signed it and whatever names and dates it holds, and no other.
  CertificatePin pin;
};

// The handshake over `plain`, which is connected (and, for STARTTLS, past the
// server's go-ahead), done by `deadline`. Returns the encrypted stream, which
// owns `plain`; nullptr with `error` saying why, the certificate's fault named
// when it is one. Nothing is sent after a failed handshake.
std::unique_ptr<Transport> start_tls(std::unique_ptr<Transport> plain, const TlsSettings& settings,
                                     Clock::time_point deadline, std::string& error);

// The words for the faults that either backend finds in a certificate, so
// that both say the same.
enum class CertificateFault { expired, not_yet_valid, wrong_name, untrusted, revoked, other };
std::string describe(CertificateFault fault, const std::string& host, const std::string& detail);

}  // namespace mail
