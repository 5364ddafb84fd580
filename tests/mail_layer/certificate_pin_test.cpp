// SHA-256, the reading of a pin, and a certificate held against it.
#include <gtest/gtest.h>

#include <string>

#include "mail/net/certificate_pin.h"

namespace {

// Drops the 7 characters of "sha256:" that pin_text puts in front, leaving the bare digits of the
// published vectors.
std::string hex(const mail::Sha256Digest& d) { return mail::pin_text(d).substr(7); }

// Reads two digits at a time and stops at the end of the string, so a lone last digit would be
// dropped without notice. A pair that does not start with a hex digit makes std::stoi throw.
std::string from_hex(const char* text) {
  std::string out;
  for (const char* p = text; p[0] && p[1]; p += 2)
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
  return out;
}

// The digests from Python's hashlib; the lengths around the padding's edges.
TEST(Sha256, Vectors) {
  // SHA-256 works on 64-byte blocks and adds at least 9 bytes, one marker and an 8-byte length. So
  // 55 bytes just fill one block (55 + 9 = 64), the 56-byte text spills into a second, 64 bytes
  // need a whole block of padding, and 119 just fill two (119 + 9 = 128).
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure prints the input's length, since the longest input is a million characters.
  for (const Case& c : cases) EXPECT_EQ(hex(mail::sha256(c.input)), c.digest) << c.input.size();
}

// A good pin is the prefix and 64 hex digits, in either case, with or without colons between the
// pairs. Too few or too many digits, a letter that is no hex digit, and a colon before the first
// pair or after the last are refused.
TEST(CertificatePin, ReadsTheFormsOfAFingerprint) {
  struct Case {
    const char* text;
    bool good;
  } cases[] = {
      {"sha256:1f2e151bfb8b38b424aa42a7497513642c1cf8193943501225"
       "1a6f4bb40634b4",
       true},
      {"sha256:1F:2E:15:1B:FB:8B:38:B4:24:AA:42:A7:49:75:13:64:2C:1C:F8:19:39:43:50:12:25:1A:"
       "6F:4B:B4:06:34:B4",
       true},
      {"1f2e151bfb8b38b424aa42a7497513642c1cf81939435012251a6f4bb40634b4", false},  // no prefix
      {"sha1:1f2e151bfb8b38b424aa42a7497513642c1cf819", false},
      {"sha256:1f2e151bfb8b38b424aa42a7497513642c1cf81939435012251a6f4bb40634", false},  // short
      {"sha256:1f2e151bfb8b38b424aa42a7497513642c1cf81939435012251a6f4bb40634b4b4", false},
      {"sha256:1f2e151bfb8b38b424aa42a7497513642c1cf81939435012251a6f4bb40634bg", false},
      {"sha256:1f2e151bfb8b38b424aa42a7497513642c1cf81939435012251a6f4bb40634b4:", false},
      {"sha256::1f2e151bfb8b38b424aa42a7497513642c1cf81939435012251a6f4bb40634b4", false},
      {"sha256:", false},
  };
  for (const Case& c : cases) {
    mail::CertificatePin pin;
    std::string error;
    EXPECT_EQ(mail::parse_pin(c.text, pin, error), c.good) << c.text;
    // A refused text must leave the pin unset, so that a caller testing pin.set does not take
    // half-read digits for a pin.
    EXPECT_EQ(pin.set, c.good) << c.text;
    // Both accepted spellings print as the same lower-case text without colons. A refusal has to
    // mention the "sha256:" prefix, which shows the user the form expected.
    if (c.good)
      EXPECT_EQ(mail::pin_text(pin.digest),
                "sha256:1f2e151bfb8b38b424aa42a7497513642c1cf81939435012251a6f4bb40634b4");
    else
      EXPECT_NE(error.find("sha256:"), std::string::npos) << error;
  }
}

// A self-signed P-256 certificate made with openssl req; its fingerprints
// as `openssl x509 -fingerprint -sha256` and `openssl x509 -pubkey | openssl
// pkey -pubin -outform der | openssl dgst -sha256` print them.
const std::string certificate = from_hex(
    "3082019b30820142a003020102021406b03389b901ff28744af46da0f5afb0ec0e15e2300a06"
    "082a8648ce3d04030230173115301306035504030c0c686f6d652e6578616d706c65301e170d"
    "3236313232363033323633375a170d3336313232333033323633375a30173115301306035504"
    "030c0c686f6d652e6578616d706c653059301306072a8648ce3d020106082a8648ce3d030107"
    "0342000478580d83bdf2e2ea39b6ededdbeeb64862c71fd32a1ae3a19777702d070ba260aff0"
    "14d6d4e90d870f3e1f6784966efeb5703ce2f812ad99c595d2bbce3a7e33a36c306a301d0603"
    "551d0e04160414c15f754531b761b5d981d2e399c259e7a46ade08301f0603551d2304183016"
    "8014c15f754531b761b5d981d2e399c259e7a46ade08300f0603551d130101ff040530030101"
    "ff30170603551d110410300e820c686f6d652e6578616d706c65300a06082a8648ce3d040302"
    "0347003044022021e670870c062002caff02d77520a27997f51ed7b0c94782686937077aec75"
    "d402200992ebb1a7abb44b0a3fbeb5f775e47e35824d8eb9c4159942806adffda5ee39");
// Taken over the whole certificate, so it changes whenever the certificate is issued again.
constexpr const char* certificate_pin =
    "sha256:1f2e151bfb8b38b424aa42a7497513642c1cf81939435012251a6f4bb40634b4";
// Taken over the encoded public key alone, so it still fits a renewed certificate that keeps the
// same key.
constexpr const char* public_key_pin =
    "sha256:af143b4e740b4edbebb6f18ca5e15c557012f672f96af2f0fa9e3850f7e01082";

TEST(CertificatePin, AcceptsTheCertificateOrItsPublicKey) {
  for (const char* text : {certificate_pin, public_key_pin}) {
    mail::CertificatePin pin;
    std::string error;
    ASSERT_TRUE(mail::parse_pin(text, pin, error)) << error;
    // An empty string from check_pin means a match; otherwise it holds the reason for the
    // mismatch.
    EXPECT_EQ(mail::check_pin(pin, certificate), "") << text;
  }
}

TEST(CertificatePin, AMismatchNamesBothFingerprints) {
  mail::CertificatePin pin;
  std::string error;
  ASSERT_TRUE(mail::parse_pin(
      "sha256:0000000000000000000000000000000000000000000000000000000000000000", pin, error));
  // The pin is well formed but belongs to neither the certificate nor its key, so the failure
  // comes from the comparison and not from the parsing.
  const std::string why = mail::check_pin(pin, certificate);
  EXPECT_NE(why.find("pinned sha256:00000000"), std::string::npos) << why;
  // Both fingerprints appear complete with their prefix, in the form parse_pin reads, so either
  // can be copied into a new pin.
  EXPECT_NE(why.find(certificate_pin), std::string::npos) << why;
  EXPECT_NE(why.find(public_key_pin), std::string::npos) << why;
}

TEST(CertificatePin, ACertificateCutShortHasNoPublicKey) {
  // A string_view owns nothing. It is hashed while the certificate constant is alive and is not
  // read after the loop below, whose shortened copies last for one statement each.
  std::string_view key;
  ASSERT_TRUE(mail::public_key_of(certificate, key));
  EXPECT_EQ(mail::pin_text(mail::sha256(key)), public_key_pin);
  // The last size lacks a single byte at the end of the signature, long after the public key. It
  // is refused all the same, so the key is not handed out from an incomplete certificate.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{100}, certificate.size() - 1})
    EXPECT_FALSE(mail::public_key_of(certificate.substr(0, size), key)) << size;
  // Nor does the pin match a certificate cut short of its own bytes.
  mail::CertificatePin pin;
  std::string error;
  ASSERT_TRUE(mail::parse_pin(certificate_pin, pin, error));
  // Cutting a byte changes the certificate's digest, and no key can be read to compare instead.
  EXPECT_NE(mail::check_pin(pin, certificate.substr(0, certificate.size() - 1)), "");
}

}  // namespace
