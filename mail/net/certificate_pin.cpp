// certificate_pin.cpp -- reading a pin, and holding a certificate against it.
#include "mail/net/certificate_pin.h"

namespace mail {
namespace {

// Gives 0 to 15 for a digit in either case and -1 for any other character, so parse_pin needs only
// a test for a negative value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One DER element at the front of `der`: its tag, its contents, and the
// whole element; false when it runs past the end or its length is not DER.
bool element(std::string_view& der, unsigned char& tag, std::string_view& contents,
             std::string_view& whole) {
  if (der.size() < 2) return false;
  tag = static_cast<unsigned char>(der[0]);
  std::size_t length = static_cast<unsigned char>(der[1]), head = 2;
  // A first length byte below 0x80 is the length itself; otherwise its low seven bits count the
  // big-endian length bytes that follow. For 82 01 0a, bytes is 2, length becomes 0x010a = 266 and
  // head 4.
  if (length & 0x80) {
    const std::size_t bytes = length & 0x7f;
    if (bytes == 0 || bytes > 4 || der.size() < 2 + bytes) return false;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i)
      length = length << 8 | static_cast<unsigned char>(der[2 + i]);
    head += bytes;
  }
  // The checks above keep head within der.size(), so this subtraction cannot wrap, whereas adding
  // head to an announced length might.
  if (der.size() - head < length) return false;
  contents = der.substr(head, length);
  whole = der.substr(0, head + length);
  der.remove_prefix(head + length);
  return true;
}

constexpr unsigned char sequence = 0x30, explicit_version = 0xa0;

}  // namespace

bool parse_pin(std::string_view text, CertificatePin& pin, std::string& error) {
  const std::string_view prefix = "sha256:";
  const std::string what =
      "a pinned certificate is sha256: and the 64 hex digits of its "
      "SHA-256 fingerprint (or its public key's), not ";
  if (text.substr(0, prefix.size()) != prefix) {
    error = what + std::string(text);
    return false;
  }
  std::string_view hex = text.substr(prefix.size());
  std::size_t n = 0;
  while (!hex.empty()) {
    // A colon is skipped only after at least one pair, while pairs are still due and when
    // something follows it. Elsewhere it falls through to the digit test, which refuses it.
    if (hex.front() == ':' && n > 0 && n < 32 && hex.size() > 1) {
      hex.remove_prefix(1);
      continue;
    }
    // The test for n == 32 comes before the store below and keeps the write inside the digest.
    if (hex.size() < 2 || n == 32 || hex_value(hex[0]) < 0 || hex_value(hex[1]) < 0) {
      error = what + std::string(text);
      return false;
    }
    // The first digit is the high half: "aF" gives 10 << 4 | 15 = 175.
    pin.digest[n++] = static_cast<unsigned char>(hex_value(hex[0]) << 4 | hex_value(hex[1]));
    hex.remove_prefix(2);
  }
  if (n != 32) {
    error = what + std::string(text);
    return false;
  }
  // Set only once all 32 bytes are in. A refused text leaves this flag as it was, though digest
  // may already hold some of the new bytes.
  pin.set = true;
  return true;
}

std::string pin_text(const Sha256Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "sha256:";
  for (unsigned char b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Walks down by position: into the outer sequence, into the first sequence inside it, then past
// the fields ahead of the key. public_key is a view into the certificate's bytes and lasts only as
// long as they do.
bool public_key_of(std::string_view certificate, std::string_view& public_key) {
  unsigned char tag;
  std::string_view contents, whole;
  if (!element(certificate, tag, contents, whole) || tag != sequence) return false;
  std::string_view tbs;
  if (!element(contents, tag, tbs, whole) || tag != sequence) return false;
  // [0] version (optional), serial number, signature algorithm, issuer,
  // validity, subject, then the public key.
  std::string_view peek = tbs;
  // The version is tried on a copy, because element moves its view forward. Without a version, tbs
  // still starts at the serial number and the five skips below count right.
  if (element(peek, tag, contents, whole) && tag == explicit_version) tbs = peek;
  for (int skip = 0; skip < 5; ++skip)
    if (!element(tbs, tag, contents, whole)) return false;
  if (!element(tbs, tag, contents, whole) || tag != sequence) return false;
  // Takes the whole element, tag and length included, because the fingerprint covers those bytes
  // too.
  public_key = whole;
  return true;
}

// Tries the whole certificate first and reads the key only when that fails, so a certificate that
// cannot be parsed still matches by its own digest. pin.set is not consulted here: whether a pin
// applies is for the caller to decide.
std::string check_pin(const CertificatePin& pin, std::string_view certificate) {
  const Sha256Digest whole = sha256(certificate);
  if (whole == pin.digest) return std::string();
  std::string_view key;
  const bool has_key = public_key_of(certificate, key);
  const Sha256Digest key_digest = has_key ? sha256(key) : Sha256Digest{};
  if (has_key && key_digest == pin.digest) return std::string();
  std::string why = "the server's certificate is not the one pinned: pinned " +
                    pin_text(pin.digest) + ", the server's is " + pin_text(whole);
  if (has_key) why += " (its public key " + pin_text(key_digest) + ")";
  return why;
}

}  // namespace mail
