// tls_openssl.cpp -- TLS through OpenSSL 3 over another transport: the bytes
// go through a BIO of our own, so that the lower stream's waits and deadlines
// hold inside the handshake and every record.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "mail/net/tls_transport.h"
#include "mail/net/trace.h"

namespace mail {
namespace {

// Puts TLS over lower_. start_tls calls handshake() once, and until that sets usable_ reads and
// writes are refused. OpenSSL touches no socket here: it calls bio_read and bio_write, which are
// given no deadline, so each entry point leaves its own in deadline_ first. The callbacks leave
// the lower stream's fault in lower_result_, where failure() finds it. Reading and writing share
// both fields and one SSL object, so they must not run at once on two threads.
class OpenSslTransport final : public Transport {
 public:
  explicit OpenSslTransport(std::unique_ptr<Transport> lower) : lower_(std::move(lower)) {}
  ~OpenSslTransport() override {
    // A close_notify when the stream still works; its answer is not waited for.
    if (ssl_ && usable_) {
      // bio_write waits until deadline_, which still holds the last call's and may have passed, so
      // the alert gets two seconds of its own. lower_ is still alive here, as members go after
      // this body.
      deadline_ = Clock::now() + std::chrono::seconds(2);
      SSL_shutdown(ssl_);
    }
    // Freeing the BIO still looks into its method, so method_ goes last. Any of the three may be
    // null when handshake() stopped early.
    if (ssl_) SSL_free(ssl_);  // frees the BIO too
    if (ctx_) SSL_CTX_free(ctx_);
    if (method_) BIO_meth_free(method_);
  }

  bool handshake(const TlsSettings& settings, Clock::time_point deadline, std::string& error);

  Result read_some(char* into, std::size_t size, std::size_t& got,
                   Clock::time_point deadline) override {
    got = 0;
    if (!usable_) return Result::failed;
    // Decrypted bytes already held are not read past the deadline either.
    if (Clock::now() >= deadline) {
      error_ = "the reply did not come whole in time (the server sends too slowly, or too much)";
      return Result::timed_out;
    }
    deadline_ = deadline;
    lower_result_ = Result::ok;
    // SSL_read takes an int, so a larger size is cut to INT_MAX and the caller sees a smaller
    // `got`. One call gives at most one record's data, often less than asked for.
    const int n = SSL_read(ssl_, into, static_cast<int>(size > INT_MAX ? INT_MAX : size));
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return Result::ok;
    }
    // SSL_get_error looks at this thread's error queue, so it has to come before failure() empties
    // it.
    const int why = SSL_get_error(ssl_, n);
    // The peer sent close_notify. usable_ stays true, so the destructor still sends ours.
    if (why == SSL_ERROR_ZERO_RETURN) return Result::closed;
    return failure("reading");
  }

  Result write_all(std::string_view bytes, Clock::time_point deadline) override {
    if (!usable_) return Result::failed;
    deadline_ = deadline;
    while (!bytes.empty()) {
      lower_result_ = Result::ok;
      // SSL_write also takes an int, so the bytes go in pieces of at most 1 MiB: 2,500,000 go as
      // 1,048,576, 1,048,576 and 402,848. deadline_ is a point in time, so it bounds all the
      // pieces together. After a failure the earlier pieces have already gone out. Empty input
      // makes no call.
      const int chunk = static_cast<int>(bytes.size() > 1 << 20 ? 1 << 20 : bytes.size());
      const int n = SSL_write(ssl_, bytes.data(), chunk);
      if (n <= 0) return failure("sending");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Result::ok;
  }

  std::string error() const override { return error_; }

  bool tls_facts(TlsFacts& facts) const override;

 private:
  // Empty when the server's certificate is the pinned one, else why not.
  std::string check_pinned(const CertificatePin& pin) {
    // get1 hands over a reference of our own, freed as soon as the DER copy is made.
    X509* cert = SSL_get1_peer_certificate(ssl_);
    if (!cert) return "the server showed no certificate";
    unsigned char* der = nullptr;
    // With `der` null, i2d_X509 allocates the buffer itself. The view given to check_pin points
    // into it, so OPENSSL_free waits until the answer is in `why`.
    const int size = i2d_X509(cert, &der);
    X509_free(cert);
    if (size <= 0) {
      ERR_clear_error();
      return "the server's certificate cannot be read";
    }
    std::string why = check_pin(
        pin, std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size)));
    OPENSSL_free(der);
    return why;
  }

  // All of `size` or -1, never a short count, since write_all reports no partial success. With the
  // retry flags cleared OpenSSL takes -1 as final and not as a wish to be called again.
  static int bio_write(BIO* bio, const char* data, int size) {
    auto* self = static_cast<OpenSslTransport*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const Result r = self->lower_->write_all(std::string_view(data, static_cast<std::size_t>(size)),
                                             self->deadline_);
    if (r != Result::ok) {
      self->lower_result_ = r;
      return -1;
    }
    return size;
  }
  // A short count is fine: OpenSSL calls again until it has the whole record. 0 means end of
  // stream to a BIO and -1 any other fault, a timeout included, so a timed-out read ends the
  // session.
  static int bio_read(BIO* bio, char* into, int size) {
    auto* self = static_cast<OpenSslTransport*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    std::size_t got = 0;
    const Result r =
        self->lower_->read_some(into, static_cast<std::size_t>(size), got, self->deadline_);
    if (r != Result::ok) {
      self->lower_result_ = r;
      return r == Result::closed ? 0 : -1;
    }
    return static_cast<int>(got);
  }
  // The handshake flushes its messages and stops when that does not give 1. For every other
  // command 0 says it is not supported.
  static long bio_ctrl(BIO*, int command, long, void*) {
    // The lower stream sends at once: a flush has nothing to do.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
  }

  // The lower stream's fault when there is one, else OpenSSL's words.
  Result failure(const char* doing) {
    // Final: no later read or write reaches OpenSSL, and the destructor sends no close_notify,
    // which must not follow a fatal error.
    usable_ = false;
    if (lower_result_ != Result::ok) {
      error_ = lower_->error();
      if (error_.empty()) error_ = describe(lower_result_);
      return lower_result_;
    }
    char text[256] = "";
    // Takes the oldest entry of the queue, the first cause. The rest is cleared so that a later
    // failure on this thread is not explained by it.
    const unsigned long code = ERR_get_error();
    if (code) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    error_ = std::string("TLS failed while ") + doing + (code ? std::string(": ") + text : "");
    return Result::failed;
  }

  // The names of the server's own certificate, seen while it is verified,
  // for the message when they do not fit the host.
  std::vector<std::string> leaf_names_;
  static int verify_callback(int ok, X509_STORE_CTX* store);

  std::unique_ptr<Transport> lower_;
  BIO_METHOD* method_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  Clock::time_point deadline_{};
  Result lower_result_ = Result::ok;
  // True from a handshake whose certificate check passed until the first failure().
  bool usable_ = false;
  std::string error_;
};

std::string name_line(const X509_NAME* name) {
  BIO* out = BIO_new(BIO_s_mem());
  if (!out) return {};
  // Without ASN1_STRFLGS_ESC_MSB, bytes above 0x7F are left unescaped, so names outside ASCII stay
  // readable.
  X509_NAME_print_ex(out, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  // `data` points into the BIO's own buffer and has no closing NUL: it is copied by length, before
  // BIO_free.
  const long n = BIO_get_mem_data(out, &data);
  std::string text(data, n > 0 ? static_cast<std::size_t>(n) : 0);
  BIO_free(out);
  return text;
}

// The DNS and IP names a certificate is for (its CN when it has none).
std::vector<std::string> certificate_names(X509* cert) {
  std::vector<std::string> names;
  // Null when the certificate has no such extension or it does not parse; the loop is then skipped
  // and the CN is tried.
  auto* sans =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(sans, i);
    if (g->type == GEN_DNS) {
      const ASN1_IA5STRING* d = g->d.dNSName;
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(d)),
                         static_cast<std::size_t>(ASN1_STRING_length(d)));
    } else if (g->type == GEN_IPADD) {
      const unsigned char* ip = ASN1_STRING_get0_data(g->d.iPAddress);
      const int n = ASN1_STRING_length(g->d.iPAddress);
      char text[64] = "";
      // The length tells the family: 4 bytes are IPv4, 16 are IPv6. At any other length `text`
      // stays empty and the entry is left out.
      if (n == 4) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
      } else if (n == 16) {
        std::string v6;
        for (int k = 0; k < 16; k += 2) {
          char part[8];
          // Two bytes make one group without leading zeros: 0x0d and 0xb8 give "db8". Runs of zero
          // groups are not shortened to "::".
          std::snprintf(part, sizeof part, "%s%x", k ? ":" : "", ip[k] << 8 | ip[k + 1]);
          v6 += part;
        }
        std::snprintf(text, sizeof text, "%s", v6.c_str());
      }
      if (*text) names.emplace_back(text);
    }
  }
  if (sans) GENERAL_NAMES_free(sans);
  // Reached also when the extension holds only other kinds of name, such as mail addresses.
  if (names.empty()) {
    char cn[256] = "";
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) > 0)
      names.emplace_back(cn);
  }
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// OpenSSL calls this while it verifies the chain; depth 0 is the server's own certificate,
// possibly seen more than once, so its names are taken the first time. Returning `ok` unchanged
// leaves the verdict to OpenSSL. The object is found through the app data that handshake() sets.
int OpenSslTransport::verify_callback(int ok, X509_STORE_CTX* store) {
  if (X509_STORE_CTX_get_error_depth(store) == 0) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<OpenSslTransport*>(SSL_get_app_data(ssl)) : nullptr;
    if (self && self->leaf_names_.empty())
      if (X509* cert = X509_STORE_CTX_get_current_cert(store))
        self->leaf_names_ = certificate_names(cert);
  }
  return ok;
}

bool OpenSslTransport::tls_facts(TlsFacts& facts) const {
  if (!ssl_) return false;
  facts.version = SSL_get_version(ssl_);
  facts.cipher = SSL_get_cipher_name(ssl_);
  // get0 only lends the certificate, so it is not freed here, unlike the get1 in check_pinned.
  if (X509* cert = SSL_get0_peer_certificate(ssl_)) {
    facts.subject = name_line(X509_get_subject_name(cert));
    facts.issuer = name_line(X509_get_issuer_name(cert));
    facts.names = certificate_names(cert);
  }
  return true;
}

CertificateFault fault_of(long verify) {
  switch (verify) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_HAS_EXPIRED:
      return CertificateFault::expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CertificateFault::not_yet_valid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return CertificateFault::wrong_name;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return CertificateFault::untrusted;
    case X509_V_ERR_CERT_REVOKED:
      return CertificateFault::revoked;
    default:
      return CertificateFault::other;
  }
}

// Runs once per object, since it overwrites the OpenSSL pointers. On false, whatever was made
// stays in the members for the destructor to free.
bool OpenSslTransport::handshake(const TlsSettings& settings, Clock::time_point deadline,
                                 std::string& error) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) {
    error = "TLS cannot be set up";
    return false;
  }
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  // A pinned certificate is held against the pin after the handshake, before
  // a byte of the conversation; no chain is asked of it.
  const bool pinned = settings.pin.set;
  SSL_CTX_set_verify(ctx_, pinned ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
  // A system store that cannot be loaded is not fatal, as cafile may still supply the anchors.
  // cafile adds to the system's store and does not replace it.
  if (SSL_CTX_set_default_verify_paths(ctx_) != 1) ERR_clear_error();
  if (!pinned && !settings.cafile.empty() &&
      SSL_CTX_load_verify_locations(ctx_, settings.cafile.c_str(), nullptr) != 1) {
    ERR_clear_error();
    error = "cannot read the certificates in " + settings.cafile;
    return false;
  }
  // The SSL takes its settings from ctx_ when it is made, so ctx_ is configured first.
  ssl_ = SSL_new(ctx_);
  method_ = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tegamix transport");
  if (!ssl_ || !method_) {
    error = "TLS cannot be set up";
    return false;
  }
  BIO_meth_set_write(method_, bio_write);
  BIO_meth_set_read(method_, bio_read);
  BIO_meth_set_ctrl(method_, bio_ctrl);
  BIO* bio = BIO_new(method_);
  if (!bio) {
    error = "TLS cannot be set up";
    return false;
  }
  BIO_set_data(bio, this);
  SSL_set_app_data(ssl_, this);
  SSL_set_verify(ssl_, pinned ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, verify_callback);
  // OpenSSL refuses to read or write through a BIO not marked as initialised.
  BIO_set_init(bio, 1);
  // Given the same BIO for both directions, the SSL takes over the single reference, so no
  // BIO_free follows.
  SSL_set_bio(ssl_, bio, bio);

  // An address is checked as an address; a name as a name, and sent (SNI).
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // Doubles as the test for an address: a host name does not parse, leaves an error that is
  // cleared, and goes on as a name.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, settings.host.c_str()) != 1) {
    ERR_clear_error();
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // With a pin the name is not checked, but it is still sent, so that a server with several
    // certificates can choose the right one.
    if ((!pinned && SSL_set1_host(ssl_, settings.host.c_str()) != 1) ||
        SSL_set_tlsext_host_name(ssl_, settings.host.c_str()) != 1) {
      ERR_clear_error();
      error = "TLS cannot check the name " + settings.host;
      return false;
    }
  }

  deadline_ = deadline;
  lower_result_ = Result::ok;
  const int r = SSL_connect(ssl_);
  if (r == 1 && pinned) {
    error = check_pinned(settings.pin);
    usable_ = error.empty();
    return usable_;
  }
  // Asked even when SSL_connect failed, because a rejected certificate is what made it fail, and
  // that says more than the general TLS error.
  const long verify = SSL_get_verify_result(ssl_);
  if (r == 1 && verify == X509_V_OK) {
    usable_ = true;
    return true;
  }
  if (verify != X509_V_OK) {
    ERR_clear_error();
    error = describe(fault_of(verify), settings.host, X509_verify_cert_error_string(verify));
    if (fault_of(verify) == CertificateFault::wrong_name && !leaf_names_.empty())
      error += "; it is for " + joined(leaf_names_) +
               " (connect by one of those names, or ask the provider for the right host)";
    return false;
  }
  // Called for error_, which is copied out because start_tls destroys this object on failure.
  failure("making the handshake");
  error = error_;
  return false;
}

}  // namespace

// `plain` is given up whatever happens: on failure it is destroyed along with the half-made TLS
// stream.
std::unique_ptr<Transport> start_tls(std::unique_ptr<Transport> plain, const TlsSettings& settings,
                                     Clock::time_point deadline, std::string& error) {
  auto tls = std::make_unique<OpenSslTransport>(std::move(plain));
  if (!tls->handshake(settings, deadline, error)) return nullptr;
  return tls;
}

}  // namespace mail
