// tls_schannel.cpp -- TLS through Schannel (SSPI) over another transport.
// Schannel only does the records; the certificate is checked here with the
// system's chain engine: the chain (with the anchors of the CA file), its
// time, and the name.
#define SECURITY_WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mail/core/platform.h"
#include "mail/net/tls_transport.h"
#include "mail/net/trace.h"

namespace mail {
namespace {

// UTF-8 to UTF-16 in two calls: the first measures, the second fills a string of that size. The
// length is passed, so no terminating null is counted. An empty string returns early because
// MultiByteToWideChar fails on a length of zero.
std::wstring widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Pads to eight digits, so 255 reads 0x000000ff; those ten characters and the null fit in the
// buffer.
std::string hex(unsigned long code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", code);
  return text;
}

// The bytes of an IP address written as text; empty when it is none.
std::vector<unsigned char> ip_bytes(const std::string& host) {
  std::vector<unsigned char> out;
  sockaddr_storage storage{};
  int size = sizeof storage;
  // WSAStringToAddressA takes a writable string, hence the copy.
  std::string copy = host;
  if (::WSAStringToAddressA(copy.data(), AF_INET, nullptr, reinterpret_cast<sockaddr*>(&storage),
                            &size) == 0) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
    const auto* b = reinterpret_cast<const unsigned char*>(&v4->sin_addr);
    out.assign(b, b + 4);
    return out;
  }
  // The size is both the room given in and the length given back, so it is set again before the
  // IPv6 attempt.
  size = sizeof storage;
  if (::WSAStringToAddressA(copy.data(), AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&storage),
                            &size) == 0) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    const auto* b = reinterpret_cast<const unsigned char*>(&v6->sin6_addr);
    out.assign(b, b + 16);
  }
  // The length tells the kinds apart: 4 bytes for IPv4, 16 for IPv6, none for a host that has to
  // be matched as a name.
  return out;
}

// Whether the certificate names the address among its alternative names.
bool names_address(PCCERT_CONTEXT cert, const std::vector<unsigned char>& ip) {
  const CERT_EXTENSION* ext = ::CertFindExtension(
      szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
  // Without the extension no address matches, even if the common name holds one.
  if (!ext) return false;
  // The decoder allocates the list and its entries as one block, so a single LocalFree releases
  // them and no entry may be used after it.
  CERT_ALT_NAME_INFO* info = nullptr;
  DWORD size = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData,
                             ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size))
    return false;
  bool found = false;
  for (DWORD i = 0; i < info->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& e = info->rgAltEntry[i];
    // The sizes are compared first, so an IPv4 address cannot match the start of an IPv6 entry and
    // memcmp stays inside both buffers.
    found = e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && e.IPAddress.cbData == ip.size() &&
            std::memcmp(e.IPAddress.pbData, ip.data(), ip.size()) == 0;
  }
  ::LocalFree(info);
  return found;
}

// The length -1 makes the count include the terminating null, which the resize drops again: "abc"
// measures 4 and ends as 3 characters. A null or empty input gives an empty string.
std::string narrow(const wchar_t* w) {
  if (!w || !*w) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(std::strlen(s.c_str()));
  return s;
}

// The DNS names and addresses the certificate is for, as text.
std::vector<std::string> certificate_names(PCCERT_CONTEXT cert) {
  std::vector<std::string> names;
  const CERT_EXTENSION* ext = ::CertFindExtension(
      szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
  CERT_ALT_NAME_INFO* info = nullptr;
  DWORD size = 0;
  if (ext &&
      ::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData,
                            ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size)) {
    for (DWORD i = 0; i < info->cAltEntry; ++i) {
      const CERT_ALT_NAME_ENTRY& e = info->rgAltEntry[i];
      if (e.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
        names.push_back(narrow(e.pwszDNSName));
      } else if (e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && e.IPAddress.cbData == 4) {
        const unsigned char* b = e.IPAddress.pbData;
        char text[32];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        names.emplace_back(text);
      } else if (e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && e.IPAddress.cbData == 16) {
        // Eight hex groups without leading zeros and without the :: shortening: the bytes 0x20
        // 0x01 0x0d 0xb8 begin the text as 2001:db8.
        std::string v6;
        for (int k = 0; k < 16; k += 2) {
          char part[8];
          std::snprintf(part, sizeof part, "%s%x", k ? ":" : "",
                        e.IPAddress.pbData[k] << 8 | e.IPAddress.pbData[k + 1]);
          v6 += part;
        }
        names.push_back(v6);
      }
    }
    ::LocalFree(info);
  }
  // The common name stands in only when the extension is missing, cannot be decoded or holds no
  // DNS name or address. CertGetNameStringA counts the terminating null, so a result of 1 means an
  // empty name.
  if (names.empty()) {
    char cn[256] = "";
    if (::CertGetNameStringA(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), cn,
                             sizeof cn) > 1)
      names.emplace_back(cn);
  }
  return names;
}

// The blob is copied because CertNameToStrA takes a non-const pointer. With quoting turned off the
// text is for display, not for parsing back into its parts.
std::string name_line(const CERT_NAME_BLOB& blob) {
  char text[1024] = "";
  CERT_NAME_BLOB copy = blob;
  ::CertNameToStrA(X509_ASN_ENCODING, &copy,
                   CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG | CERT_NAME_STR_NO_QUOTING_FLAG,
                   text, sizeof text);
  return text;
}

// Words the fault for both a failed name match and a failed address match, and adds what the
// certificate is for. When it carries no name at all, the hint is left out.
std::string wrong_name(PCCERT_CONTEXT cert, const std::string& host) {
  std::string names;
  for (const std::string& n : certificate_names(cert)) names += (names.empty() ? "" : ", ") + n;
  return describe(CertificateFault::wrong_name, host, "") +
         (names.empty()
              ? std::string()
              : "; it is for " + names +
                    " (connect by one of those names, or ask the provider for the right host)");
}

// The certificates of a PEM file into a memory store; nullptr when none.
HCERTSTORE read_anchors(const std::string& path) {
  std::string text;
  if (!platform::read_file(path, text)) return nullptr;
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store) return nullptr;
  int count = 0;
  const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  // Each round takes one PEM block. The position moves to the END line before decoding, so the
  // continue for a block that does not decode still goes on to the next BEGIN. A BEGIN without an
  // END stops the scan, and the certificates added so far are kept.
  for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
    const std::size_t stop = text.find(end, at);
    if (stop == std::string::npos) break;
    const std::string pem = text.substr(at, stop + end.size() - at);
    at = stop;
    DWORD size = 0;
    // With no output buffer the call only reports the decoded size; the second call fills the
    // buffer.
    if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
      continue;
    if (::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                           CERT_STORE_ADD_ALWAYS, nullptr))
      ++count;
  }
  // A file that can be read but yields no certificate is a failure too, so that handshake reports
  // it instead of going on without the anchors the user asked for.
  if (count == 0) {
    ::CertCloseStore(store, 0);
    return nullptr;
  }
  return store;
}

// CERT_FIND_EXISTING looks for this very certificate, not for one with the same name. The context
// found is a reference of its own and has to be freed. A null store, as when no CA file is set,
// answers no.
bool in_store(HCERTSTORE store, PCCERT_CONTEXT cert) {
  if (!store) return false;
  PCCERT_CONTEXT found =
      ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
  if (!found) return false;
  ::CertFreeCertificateContext(found);
  return true;
}

// WinINet's SECURITY_FLAG_IGNORE_UNKNOWN_CA, which the SSL policy takes: the
// chain ends in an anchor of the CA file, which the system does not know.
constexpr DWORD ignore_unknown_ca = 0x00000100;

// Checks the server's certificate; empty when it is good, else why not.
std::string check_certificate(PCCERT_CONTEXT cert, const TlsSettings& settings,
                              HCERTSTORE anchors) {
  // The chain engine needs the intermediate certificates that the server sent along, which sit in
  // the store of cert, and the anchors of the CA file. The collection presents both as one store;
  // anchors stays owned by the caller.
  HCERTSTORE extra = ::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (extra) {
    ::CertAddStoreToCollection(extra, cert->hCertStore, 0, 0);
    if (anchors) ::CertAddStoreToCollection(extra, anchors, 0, 0);
  }
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!::CertGetCertificateChain(nullptr, cert, nullptr, extra, &para, 0, nullptr, &chain)) {
    if (extra) ::CertCloseStore(extra, 0);
    return describe(CertificateFault::other, settings.host, "no chain: " + hex(::GetLastError()));
  }
  std::string fault;
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  const CERT_SIMPLE_CHAIN* simple = chain->cChain ? chain->rgpChain[0] : nullptr;
  // The last element is the top of the chain: with server, intermediate and root, cElement is 3
  // and index 2 is taken. Without any element the server's certificate stands for itself.
  PCCERT_CONTEXT root =
      simple && simple->cElement ? simple->rgpElement[simple->cElement - 1]->pCertContext : cert;
  // Putting the server's own certificate in the CA file is enough as well, which lets a
  // self-signed one be accepted without its being known to the system.
  const bool ours = in_store(anchors, root) || in_store(anchors, cert);
  const LONG when = ::CertVerifyTimeValidity(nullptr, cert->pCertInfo);
  // The time is judged before trust, so an expired certificate from an unknown issuer is reported
  // as expired. CertVerifyTimeValidity gives -1 before the period, 0 within it and 1 after it; a 0
  // together with the status bit means that another certificate of the chain is out of its time,
  // which is reported as expired too.
  if (when > 0 || (status & CERT_TRUST_IS_NOT_TIME_VALID))
    fault = describe(when < 0 ? CertificateFault::not_yet_valid : CertificateFault::expired,
                     settings.host, "");
  else if (when < 0)
    fault = describe(CertificateFault::not_yet_valid, settings.host, "");
  else if (status & CERT_TRUST_IS_REVOKED)
    fault = describe(CertificateFault::revoked, settings.host, "");
  else if ((status & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) && !ours)
    fault = describe(CertificateFault::untrusted, settings.host, "");
  else if (status & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                                        CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                        CERT_TRUST_IS_OFFLINE_REVOCATION))
    fault = describe(CertificateFault::other, settings.host, "chain status " + hex(status));

  // The name is looked at only when the chain has passed, so the first fault found is the one
  // reported.
  if (fault.empty()) {
    const std::vector<unsigned char> ip = ip_bytes(settings.host);
    if (!ip.empty()) {
      // An address is looked for among the alternative names here, as the
      // policy below compares names only.
      if (!names_address(cert, ip)) fault = wrong_name(cert, settings.host);
    } else {
      // A named variable, because the policy structure keeps a writable pointer to the text and
      // the text must live until the policy call returns.
      std::wstring name = widen(settings.host);
      SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
      ssl.cbSize = sizeof ssl;
      ssl.dwAuthType = AUTHTYPE_SERVER;
      // The flag is set only for a chain tied to the CA file; for any other an unknown root
      // remains an error in the policy check.
      ssl.fdwChecks = ours ? ignore_unknown_ca : 0;
      ssl.pwszServerName = name.data();
      CERT_CHAIN_POLICY_PARA policy{};
      policy.cbSize = sizeof policy;
      policy.pvExtraPolicyPara = &ssl;
      CERT_CHAIN_POLICY_STATUS result{};
      result.cbSize = sizeof result;
      // The return value says only whether the check could be made; its verdict is in dwError, so
      // both have to be looked at.
      if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &result))
        fault = describe(CertificateFault::other, settings.host, "no policy check");
      else if (result.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH))
        fault = wrong_name(cert, settings.host);
      else if (result.dwError == static_cast<DWORD>(CERT_E_EXPIRED))
        fault = describe(CertificateFault::expired, settings.host, "");
      else if (result.dwError == static_cast<DWORD>(CERT_E_UNTRUSTEDROOT) ||
               result.dwError == static_cast<DWORD>(CERT_E_CHAINING))
        fault = ours ? std::string() : describe(CertificateFault::untrusted, settings.host, "");
      else if (result.dwError != 0)
        fault = describe(CertificateFault::other, settings.host, hex(result.dwError));
    }
  }
  ::CertFreeCertificateChain(chain);
  if (extra) ::CertCloseStore(extra, 0);
  return fault;
}

// Wraps a lower transport, which it owns; handshake must succeed before the first read or write.
// Incoming bytes gather in encrypted_, decrypt_more turns them into plain_, and read_some hands
// those out, while write_all encrypts and sends record by record. usable_ becomes true as the last
// step of handshake and goes back to false for good on a fault or at the end of the stream.
class SchannelTransport final : public Transport {
 public:
  explicit SchannelTransport(std::unique_ptr<Transport> lower) : lower_(std::move(lower)) {}
  ~SchannelTransport() override {
    // The close message needs the context, the credentials and lower_, so it goes out before any
    // of them is released. A session that never became usable, or has broken, sends none.
    if (context_ready_) {
      if (usable_) shutdown();
      ::DeleteSecurityContext(&context_);
    }
    if (credentials_ready_) ::FreeCredentialsHandle(&credentials_);
    if (anchors_) ::CertCloseStore(anchors_, 0);
  }

  bool handshake(const TlsSettings& settings, Clock::time_point deadline, std::string& error);

  Result read_some(char* into, std::size_t size, std::size_t& got,
                   Clock::time_point deadline) override {
    got = 0;
    // Decrypted bytes already held are not read past the deadline either.
    if (Clock::now() >= deadline) {
      error_ = "the reply did not come whole in time (the server sends too slowly, or too much)";
      return Result::timed_out;
    }
    // plain_ is used up before usable_ is looked at, so data that came together with the server's
    // close is still delivered before the close is reported.
    while (plain_.empty()) {
      if (!usable_) return closed_ ? Result::closed : Result::failed;
      const Result r = decrypt_more(deadline);
      if (r != Result::ok) return r;
    }
    // A small buffer takes a part and the rest waits: with 25 bytes held and room for 10, 10 are
    // copied and 15 stay for the next call.
    got = size < plain_.size() ? size : plain_.size();
    std::memcpy(into, plain_.data(), got);
    plain_.erase(0, got);
    return Result::ok;
  }

  Result write_all(std::string_view bytes, Clock::time_point deadline) override {
    if (!usable_) return Result::failed;
    // One buffer holds header, data and trailer side by side and is used again for every record,
    // since EncryptMessage works in place.
    std::vector<char> record(sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer);
    while (!bytes.empty()) {
      // A record carries at most cbMaximumMessage bytes. If that is 16384, a write of 40000 goes
      // out as 16384, 16384 and 7232.
      const std::size_t n =
          bytes.size() < sizes_.cbMaximumMessage ? bytes.size() : sizes_.cbMaximumMessage;
      std::memcpy(record.data() + sizes_.cbHeader, bytes.data(), n);
      SecBuffer b[4] = {
          {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
          {static_cast<unsigned long>(n), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
          {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + n},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
      const SECURITY_STATUS s = ::EncryptMessage(&context_, 0, &desc, 0);
      if (s != SEC_E_OK)
        return fail("TLS failed while sending: " + hex(static_cast<unsigned long>(s)));
      // The sizes are taken from the buffers again because EncryptMessage may use less of the
      // trailer than was offered. The trailer starts right behind the n data bytes, so the record
      // is one unbroken run.
      const Result r = lower_->write_all(
          std::string_view(record.data(), b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer), deadline);
      if (r != Result::ok) return lower_fault(r);
      bytes.remove_prefix(n);
    }
    return Result::ok;
  }

  std::string error() const override { return error_; }

  bool tls_facts(TlsFacts& facts) const override {
    facts = facts_;
    return true;
  }

 private:
  Result fail(const std::string& why) {
    usable_ = false;
    error_ = why;
    return Result::failed;
  }
  // Ends the session whatever the lower fault was, a timeout included: a write may have stopped in
  // the middle of a record, after which the server could not follow the stream. The lower
  // transport's own words are preferred, with the general ones as a fallback.
  Result lower_fault(Result r) {
    usable_ = false;
    error_ = lower_->error();
    if (error_.empty()) error_ = describe(r);
    return r;
  }
  // More encrypted bytes from below, appended to what is waiting.
  Result receive(Clock::time_point deadline) {
    char chunk[16384];
    std::size_t got = 0;
    // The result goes up without touching usable_, because decrypt_more treats a close differently
    // from other faults and run_handshake words its own error.
    const Result r = lower_->read_some(chunk, sizeof chunk, got, deadline);
    if (r != Result::ok) return r;
    encrypted_.append(chunk, got);
    return Result::ok;
  }

  Result decrypt_more(Clock::time_point deadline);
  bool run_handshake(Clock::time_point deadline, std::string& error, bool have_input);
  void shutdown();
  SEC_WCHAR* target() { return target_.empty() ? nullptr : target_.data(); }

  std::unique_ptr<Transport> lower_;
  CredHandle credentials_{};
  CtxtHandle context_{};
  // The two ready flags say which handles have to be released. Once usable_ is false, closed_
  // tells the end of the server's stream from a failure.
  bool credentials_ready_ = false, context_ready_ = false, usable_ = false, closed_ = false;
  SecPkgContext_StreamSizes sizes_{};
  std::wstring target_;
  // Owned by this object and closed in the destructor; null unless handshake has read a CA file.
  HCERTSTORE anchors_ = nullptr;
  std::string encrypted_, plain_, error_;
  TlsFacts facts_;
};

// The value is a set of bits, tested from the newest version down, so the newest one present gives
// the name.
const char* protocol_name(DWORD p) {
  if (p & 0x00003000) return "TLSv1.3";  // SP_PROT_TLS1_3
  if (p & SP_PROT_TLS1_2) return "TLSv1.2";
  if (p & SP_PROT_TLS1_1) return "TLSv1.1";
  if (p & SP_PROT_TLS1_0) return "TLSv1.0";
  return "TLS";
}

// A 256-bit AES session reads "AES-256 (256 bits)"; an algorithm not listed shows its number in
// hex instead of a name.
std::string cipher_name(const SecPkgContext_ConnectionInfo& c) {
  std::string name;
  switch (c.aiCipher) {
    case CALG_AES_128:
      name = "AES-128";
      break;
    case CALG_AES_256:
      name = "AES-256";
      break;
    case CALG_3DES:
      name = "3DES";
      break;
    case CALG_RC4:
      name = "RC4";
      break;
    default:
      name = "cipher " + hex(c.aiCipher);
      break;
  }
  return name + " (" + std::to_string(c.dwCipherStrength) + " bits)";
}

// ISC_REQ_ALLOCATE_MEMORY has Schannel allocate the outgoing tokens, which is why they are given
// back with FreeContextBuffer. ISC_REQ_MANUAL_CRED_VALIDATION leaves judging the certificate to
// handshake.
constexpr unsigned long request_flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                        ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                        ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                        ISC_REQ_MANUAL_CRED_VALIDATION;

// The token exchange, from the first message (no context yet) or from bytes
// already waiting (a renegotiation); done when the context is complete.
bool SchannelTransport::run_handshake(Clock::time_point deadline, std::string& error,
                                      bool have_input) {
  // The opening call must not wait for input: in TLS the client speaks first, and the server stays
  // silent until it has the first message.
  bool need_read = !have_input && context_ready_;
  for (;;) {
    if (need_read) {
      const Result r = receive(deadline);
      if (r != Result::ok) {
        error = "the TLS handshake broke off: " +
                (lower_->error().empty() ? std::string(describe(r)) : lower_->error());
        return false;
      }
      // A TLS record starts with its type (20 to 24) and version (3); text
      // such as a greeting is no TLS, and more of it would never complete one.
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(encrypted_[i]); };
      if ((!encrypted_.empty() && (byte(0) < 20 || byte(0) > 24)) ||
          (encrypted_.size() > 1 && byte(1) != 3)) {
        error = "the server's answer is no TLS (wrong version number)";
        return false;
      }
    }
    // The second, empty buffer is where Schannel reports bytes it did not use, as a count from the
    // end. With 300 bytes given and 120 reported as extra, the first 180 are dropped below and the
    // last 120 are kept.
    SecBuffer in[2] = {
        {static_cast<unsigned long>(encrypted_.size()), SECBUFFER_TOKEN, encrypted_.data()},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
    unsigned long got_flags = 0;
    // The first call passes no context and no input and fills context_; later calls pass it back.
    // context_ready_ records that there is a context, for those calls and for the destructor.
    const bool first = !context_ready_;
    const SECURITY_STATUS s = ::InitializeSecurityContextW(
        &credentials_, first ? nullptr : &context_, target(), request_flags, 0, 0,
        first ? nullptr : &in_desc, 0, &context_, &out_desc, &got_flags, nullptr);
    if (first && (s == SEC_E_OK || s == SEC_I_CONTINUE_NEEDED || s == SEC_E_INCOMPLETE_MESSAGE))
      context_ready_ = true;
    // Only part of a message has come. encrypted_ is kept whole, the next read adds to it, and the
    // same bytes are offered again.
    if (s == SEC_E_INCOMPLETE_MESSAGE) {
      need_read = true;
      continue;
    }
    // Sent before the status is judged, because a failing step can also produce a token, an alert
    // that tells the server why. The buffer is freed before the write's result is looked at, so
    // neither outcome leaks it.
    if (out[0].cbBuffer && out[0].pvBuffer) {
      const Result r = lower_->write_all(
          std::string_view(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer), deadline);
      ::FreeContextBuffer(out[0].pvBuffer);
      if (r != Result::ok) {
        error = "the TLS handshake broke off: " + lower_->error();
        return false;
      }
    }
    if (s != SEC_E_OK && s != SEC_I_CONTINUE_NEEDED) {
      error = "the TLS handshake failed (" + hex(static_cast<unsigned long>(s)) + ")";
      return false;
    }
    // What the server sent beyond this step stays for the next.
    if (!first && in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer)
      encrypted_.erase(0, encrypted_.size() - in[1].cbBuffer);
    else if (!first)
      encrypted_.clear();
    // Bytes that follow the last handshake message remain in encrypted_, where decrypt_more finds
    // them first.
    if (s == SEC_E_OK) return true;
    // Leftover bytes may already hold the next message, so the network is read only when there are
    // none.
    need_read = encrypted_.empty();
  }
}

bool SchannelTransport::handshake(const TlsSettings& settings, Clock::time_point deadline,
                                  std::string& error) {
  // With a pin the CA file is not opened at all, since the certificate is then compared with the
  // pin and its chain is not examined.
  if (!settings.pin.set && !settings.cafile.empty() &&
      !(anchors_ = read_anchors(settings.cafile))) {
    error = "cannot read the certificates in " + settings.cafile;
    return false;
  }
  // Only TLS 1.2 is offered. Schannel is told to leave the certificate to the checks below and not
  // to pick a client certificate by itself.
  SCHANNEL_CRED cred{};
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  TimeStamp expiry;
  char package[] = UNISP_NAME_A;
  if (::AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr,
                                  nullptr, &credentials_, &expiry) != SEC_E_OK) {
    error = "TLS cannot be set up (Schannel has no credentials)";
    return false;
  }
  credentials_ready_ = true;
  // The name goes to the server (SNI) unless it is an address.
  if (ip_bytes(settings.host).empty()) target_ = widen(settings.host);
  if (!run_handshake(deadline, error, false)) return false;

  PCCERT_CONTEXT cert = nullptr;
  if (::QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK ||
      !cert) {
    error = "the server showed no certificate";
    return false;
  }
  // A pinned certificate is the only one accepted, whoever signed it.
  error = settings.pin.set
              ? check_pin(settings.pin,
                          std::string_view(reinterpret_cast<const char*>(cert->pbCertEncoded),
                                           cert->cbCertEncoded))
              : check_certificate(cert, settings, anchors_);
  // The facts are copied out before the verdict is acted on, so that cert can be freed in one
  // place for both outcomes.
  facts_.subject = name_line(cert->pCertInfo->Subject);
  facts_.issuer = name_line(cert->pCertInfo->Issuer);
  facts_.names = certificate_names(cert);
  ::CertFreeCertificateContext(cert);
  SecPkgContext_ConnectionInfo info{};
  if (::QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) == SEC_E_OK) {
    facts_.version = protocol_name(info.dwProtocol);
    facts_.cipher = cipher_name(info);
  }
  // usable_ is still false here, so after a refusal nothing can be sent through this object and
  // the destructor skips the close message.
  if (!error.empty()) return false;
  // write_all lays out its records by these sizes, so a session without them is given up.
  if (::QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK) {
    error = "TLS cannot be set up (no record sizes)";
    return false;
  }
  usable_ = true;
  return true;
}

Transport::Result SchannelTransport::decrypt_more(Clock::time_point deadline) {
  for (;;) {
    // Waiting bytes are tried before the network. A whole record may have come along with the one
    // before it, and reading first could then wait for bytes the server has no reason to send.
    if (!encrypted_.empty()) {
      // DecryptMessage works in place and relabels these buffers, so the loop below looks for data
      // and leftover by type, not by position.
      SecBuffer b[4] = {
          {static_cast<unsigned long>(encrypted_.size()), SECBUFFER_DATA, encrypted_.data()},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
      const SECURITY_STATUS s = ::DecryptMessage(&context_, &desc, 0, nullptr);
      if (s == SEC_E_OK || s == SEC_I_RENEGOTIATE || s == SEC_I_CONTEXT_EXPIRED) {
        // Gathered in a string of its own, as the buffers point into encrypted_, which may be
        // replaced only after the loop. With 500 bytes waiting and a first record of 200, the 300
        // behind it are kept.
        std::string extra;
        for (const SecBuffer& x : b) {
          if (x.BufferType == SECBUFFER_DATA && x.cbBuffer)
            plain_.append(static_cast<const char*>(x.pvBuffer), x.cbBuffer);
          if (x.BufferType == SECBUFFER_EXTRA && x.cbBuffer)
            extra.assign(static_cast<const char*>(x.pvBuffer), x.cbBuffer);
        }
        encrypted_ = extra;
        // The server's close message. Data found with it is returned as ok first; once that is
        // used up, read_some sees usable_ false and closed_ true and reports the close.
        if (s == SEC_I_CONTEXT_EXPIRED) {
          usable_ = false;
          closed_ = true;
          return plain_.empty() ? Result::closed : Result::ok;
        }
        if (s == SEC_I_RENEGOTIATE) {
          std::string why;
          if (!run_handshake(deadline, why, !encrypted_.empty())) return fail(why);
        }
        // A record may hold no data, and ok with nothing in plain_ would only send the caller
        // round again, so the next record is tried here.
        if (!plain_.empty()) return Result::ok;
        continue;
      }
      // An incomplete record is no fault: control falls through to receive, which adds to the
      // bytes already there.
      if (s != SEC_E_INCOMPLETE_MESSAGE)
        return fail("TLS failed while reading: " + hex(static_cast<unsigned long>(s)));
    }
    const Result r = receive(deadline);
    if (r == Result::closed) {
      // Closed without close_notify: what came is all there is.
      usable_ = false;
      closed_ = true;
      return Result::closed;
    }
    if (r != Result::ok) return lower_fault(r);
  }
}

// ApplyControlToken marks the context as closing, and the next InitializeSecurityContextW then
// yields the close message instead of a handshake token. This is best effort: the destructor has
// nobody to report a failure to, so the write's result is ignored and its deadline is two seconds
// away.
void SchannelTransport::shutdown() {
  DWORD type = SCHANNEL_SHUTDOWN;
  SecBuffer b[1] = {{sizeof type, SECBUFFER_TOKEN, &type}};
  SecBufferDesc desc{SECBUFFER_VERSION, 1, b};
  if (::ApplyControlToken(&context_, &desc) != SEC_E_OK) return;
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
  unsigned long got_flags = 0;
  const SECURITY_STATUS s =
      ::InitializeSecurityContextW(&credentials_, &context_, target(), request_flags, 0, 0, nullptr,
                                   0, nullptr, &out_desc, &got_flags, nullptr);
  if ((s == SEC_E_OK || s == SEC_I_CONTEXT_EXPIRED) && out[0].pvBuffer && out[0].cbBuffer)
    lower_->write_all(std::string_view(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer),
                      Clock::now() + std::chrono::seconds(2));
  if (out[0].pvBuffer) ::FreeContextBuffer(out[0].pvBuffer);
}

}  // namespace

// Takes over the plain transport in either case. On failure it is destroyed together with the
// wrapper, error says why and the result is null, so the caller cannot carry on unencrypted over
// the same connection.
std::unique_ptr<Transport> start_tls(std::unique_ptr<Transport> plain, const TlsSettings& settings,
                                     Clock::time_point deadline, std::string& error) {
  auto tls = std::make_unique<SchannelTransport>(std::move(plain));
  if (!tls->handshake(settings, deadline, error)) return nullptr;
  return tls;
}

}  // namespace mail
