// certificate_pin.h -- a server certificate the user has pinned: for a home
// server with a self-signed certificate, that one certificate is accepted
// instead of a chain to a trusted authority, and no other.
//
// Written sha256:HEX, the SHA-256 of either the whole certificate (DER, as
// `openssl x509 -noout -fingerprint -sha256` prints it) or of its public key
// (the DER SubjectPublicKeyInfo, which stays when a certificate is renewed
// with the same key). The 64 hex digits in either case, with or without
// colons between the pairs.
#pragma once

#include <string>
#include <string_view>

#include "mail/net/sha256.h"

namespace mail {

struct CertificatePin {
  bool set = false;
  Sha256Digest digest{};
};

// Reads sha256:HEX; false with `error` saying what a pin looks like.
bool parse_pin(std::string_view text, CertificatePin& pin, std::string& error);

// sha256: and 64 lower-case hex digits, as parse_pin reads it back.
std::string pin_text(const Sha256Digest& digest);

// The DER SubjectPublicKeyInfo inside a DER certificate; false when the
// certificate cannot be read that far.
bool public_key_of(std::string_view certificate, std::string_view& public_key);

// Empty when the certificate (DER) or its public key is the pinned one;
// otherwise why not, naming the pinned and the server's fingerprints.
std::string check_pin(const CertificatePin& pin, std::string_view certificate);

}  // namespace mail
