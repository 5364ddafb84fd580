// server_options.h -- the options of every command that talks to a mail
// server (the connection's security, the user and where the password comes
// from, the account file), and how they settle into the mail layer's
// settings with the protocol's default ports.
#pragma once

#include <memory>
#include <string>

#include "mail/net/account.h"
#include "mail/net/secure_connection.h"
#include "mail/net/transcript.h"
#include "options.h"

namespace cli {

struct ServerOptions {
  std::string server;  // HOST[:PORT] as given
  int security = 0;    // 0 automatic, 1 --tls, 2 --starttls
  bool allow_plain_auth = false;
  std::string cafile, fingerprint, user, password_file, password_command, oauth2_token_file,
      account;
  int timeout = 60;
  int wait_ms = 0;       // --wait-ms, for the tests: each wait that long instead
  bool verbose = false;  // -v: the conversation on standard error
  std::unique_ptr<mail::Transcript> transcript;

  // Takes the current argument when it is one of the shared options
  // (--tls, --starttls, --cafile, --fingerprint, --allow-plain-auth, --user, --password-file,
  // --password-command, --account, --timeout, --wait-ms, -v; --oauth2-token-file when
  // `oauth2`), in a command's chain of options; refuses --password, which
  // others could read on the command line.
  bool take(Arguments& args, bool oauth2 = false);
};

// A protocol's ports: the plain one (also for STARTTLS), the TLS one, and
// whether a server without a port is spoken to with TLS from the start.
struct Ports {
  const char* protocol;  // "smtp", "pop3", "imap": the account file's prefix
  int plain;
  int tls;
  bool tls_by_default;
};
inline constexpr Ports smtp_ports{"smtp", 587, 465, false};
inline constexpr Ports pop3_ports{"pop3", 110, 995, true};
inline constexpr Ports imap_ports{"imap", 143, 993, true};

// Fills what the command line left unset from the account (--account), then
// reads the server with its port and decides the security: --tls, the
// default for ports 465, 993 and 995; --starttls; else the upgrade when
// offered; a pinned certificate (--fingerprint) requires TLS. `account` gets
// the account's other settings (from, folder...).
// With -v the server's settings carry the transcript, written to standard
// error.
// False with `why` (a usage error) when something does not fit.
bool settle_server(ServerOptions& options, const Ports& ports, mail::ServerSettings& out,
                   mail::Account& account, std::string& why);

// The password for the user from the first source given: --password-file,
// --password-command, TEGAMIX_PASSWORD, or a prompt on the terminal. False
// with `why`.
bool read_password(const ServerOptions& options, const mail::ServerSettings& server,
                   std::string& password, std::string& why);

// The exit status when the secret could not be had: 2 when its file cannot
// be read (missing, or not ours to read), else 1 (a usage matter: no
// terminal to ask on, a file others may read).
int secret_failure_status(const ServerOptions& options);

// The OAuth 2 access token of --oauth2-token-file (the file refused when
// others may read it).
bool read_oauth2_token(const ServerOptions& options, std::string& token, std::string& why);

// What a login as --user sends: the OAuth 2 token when --oauth2-token-file
// names one, else the password (read_password). Nothing is read without a
// user. False with `why`.
bool read_login_secret(const ServerOptions& options, const mail::ServerSettings& server,
                       std::string& password, std::string& token, std::string& why);

}  // namespace cli
