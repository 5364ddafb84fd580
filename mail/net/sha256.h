// sha256.h -- SHA-256 of a byte string, so that a certificate's fingerprint
// is reckoned the same way whichever TLS backend handed over its bytes.
#pragma once

#include <array>
#include <string_view>

namespace mail {

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest sha256(std::string_view bytes);

}  // namespace mail
