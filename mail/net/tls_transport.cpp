// tls_transport.cpp -- what the TLS backends share: how a certificate's fault is put to the user,
// the same words for every TLS backend.
#include "mail/net/tls_transport.h"

namespace mail {

std::string describe(CertificateFault fault, const std::string& host, const std::string& detail) {
  std::string text = "the server's certificate ";
  switch (fault) {
    case CertificateFault::expired:
      text += "has expired";
      break;
    case CertificateFault::not_yet_valid:
      text += "is not valid yet";
      break;
    case CertificateFault::wrong_name:
      text += "is not for " + host;
      break;
    case CertificateFault::untrusted:
      text +=
          "is not signed by a trusted authority (for a private server, trust its "
          "certificate with --cafile FILE)";
      break;
    case CertificateFault::revoked:
      text += "has been revoked";
      break;
    case CertificateFault::other:
      text += "does not verify";
      break;
  }
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

}  // namespace mail
