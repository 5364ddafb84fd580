// server_options.cpp -- the shared server options, the account file's
// settings under them, and the default ports.
#include "server_options.h"

#include <cstdio>
#include <filesystem>

#include "exit_status.h"
#include "host_port.h"
#include "mail/net/credentials.h"
#include "mail/core/output.h"
#include "mail/core/platform.h"

namespace cli {
namespace {

// Matching is exact and case-sensitive. A word in neither list is neither yes nor no, which lets
// settle_server tell a wrong value from a refusal.
bool yes(const std::string& v) { return v == "yes" || v == "true" || v == "on" || v == "1"; }
bool no(const std::string& v) { return v == "no" || v == "false" || v == "off" || v == "0"; }

// Leaves a value that is already set alone. Called after the command line has been taken, it
// therefore gives the command line precedence over the account file.
void fill(std::string& into, const std::string& value) {
  if (into.empty()) into = value;
}

}  // namespace

// The chain stops at the first call that returns true, so each argument is offered to the options
// in this order. Without oauth2 the token file option is not tried at all, and the argument stays
// free for whatever the command tries next.
bool ServerOptions::take(Arguments& args, bool oauth2) {
  return args.choice("--tls", 1, security) || args.choice("--starttls", 2, security) ||
         args.value("--cafile", cafile) || args.value("--fingerprint", fingerprint) ||
         args.flag("--allow-plain-auth", allow_plain_auth) || args.value("--user", user) ||
         args.value("--password-file", password_file) ||
         args.value("--password-command", password_command) ||
         (oauth2 && args.value("--oauth2-token-file", oauth2_token_file)) ||
         args.value("--account", account) || args.number("--timeout", timeout, 30, 300) ||
         args.number("--wait-ms", wait_ms, 1, 300000) || args.flag("-v", verbose) ||
         args.flag("--verbose", verbose) ||
         args.refuse("--password",
                     "the password is never taken from the command line, where others can see "
                     "it; use --password-file FILE, --password-command CMD or TEGAMIX_PASSWORD");
}

// Changes options in place: the account's user and password sources are stored there, so
// read_password, read_login_secret and secret_failure_status must run after it. The steps depend
// on their order: the account fills the gaps, then the server is split into host and port, then
// port and security settle each other, then the pin may raise the security, and the contradictions
// are checked last.
bool settle_server(ServerOptions& options, const Ports& ports, mail::ServerSettings& out,
                   mail::Account& account, std::string& why) {
  const char* p = ports.protocol;
  if (!options.account.empty()) {
    if (!mail::load_account(options.account, account, why)) return false;
    fill(options.server, account.get(p, "host"));
    fill(options.user, account.get(p, "user"));
    fill(options.cafile, account.get(p, "cafile"));
    fill(options.fingerprint, account.get(p, "fingerprint"));
    // A password source of the command line replaces the account's.
    if (options.password_file.empty() && options.password_command.empty()) {
      // The two are taken together or not at all. Filling them one by one could put a command from
      // the account beside a file from the command line, and read_password refuses that pair.
      options.password_file = account.get(p, "password-file");
      options.password_command = account.get(p, "password-command");
    }
    fill(options.oauth2_token_file, account.get(p, "oauth2-token-file"));
    const std::string tls = account.get(p, "tls");
    // With --tls or --starttls given, the account's tls word is not even looked at.
    if (options.security == 0 && !tls.empty()) {
      if (yes(tls) || tls == "tls")
        options.security = 1;
      else if (tls == "starttls")
        options.security = 2;
      else if (!(no(tls) || tls == "auto")) {
        why = account.path + ": [" + account.name + "] tls is yes, starttls or auto, not " + tls;
        return false;
      }
    }
    const std::string plain = account.get(p, "allow-plain-auth");
    // The account can only switch this on: a "no" there does not undo --allow-plain-auth.
    if (!plain.empty()) options.allow_plain_auth = options.allow_plain_auth || yes(plain);
    const std::string port = account.get(p, "port");
    // Applies to a server from the command line too. With port 2525, "mail.test" becomes
    // "mail.test:2525", while "mail.test:587" keeps its own port. A colon or bracket may also
    // belong to an IPv6 address, to which nothing is appended.
    if (!port.empty() && options.server.find(':') == std::string::npos &&
        options.server.find(']') == std::string::npos)
      options.server += ":" + port;
  }
  // Every path the user gives may start with ~ or $HOME.
  for (std::string* path : {&options.cafile, &options.password_file, &options.oauth2_token_file})
    *path = mail::platform::expand_home(*path);
  // Asked only now, because the account may have supplied the host.
  if (options.server.empty()) {
    why = "no server: give one, or --account NAME with its host";
    return false;
  }
  // -1 stands for "no port given", so that the security can decide it.
  HostPort hp;
  if (!read_host_port(options.server, -1, hp, why)) return false;
  out.host = hp.host;
  out.cafile = options.cafile;
  out.allow_plain_auth = options.allow_plain_auth;
  // Both arms become milliseconds, the common type of the two durations: a timeout of 60 is passed
  // on as 60000 ms. A wait_ms of 0 means that --wait-ms was not given.
  out.patience =
      mail::Patience::of_wait(options.wait_ms > 0 ? std::chrono::milliseconds(options.wait_ms)
                                                  : std::chrono::seconds(options.timeout));
  if (options.verbose) {
    if (!options.transcript)
      options.transcript = std::make_unique<mail::Transcript>(
          [](const std::string& line) { mail::error_printf("%s\n", line.c_str()); });
    // The transcript still belongs to options and out only borrows it, so options must outlive
    // every use of out.
    out.trace = options.transcript.get();
  }
  if (options.security == 1)
    out.security = mail::Security::tls;
  else if (options.security == 2)
    out.security = mail::Security::starttls;
  else
    out.security = mail::Security::automatic;
  // Without a port, SMTP left automatic gets 587 and stays automatic, IMAP left automatic becomes
  // TLS on 993, and IMAP with --starttls gets 143. The security must be final for this choice
  // before the port is picked from it.
  if (hp.port == -1) {
    if (out.security == mail::Security::automatic && ports.tls_by_default)
      out.security = mail::Security::tls;
    hp.port = out.security == mail::Security::tls ? ports.tls : ports.plain;
  } else if (out.security == mail::Security::automatic &&
             (hp.port == 465 || hp.port == 993 || hp.port == 995)) {
    out.security = mail::Security::tls;
  }
  // A pin means nothing over a plain connection: the upgrade is required.
  if (!options.fingerprint.empty()) {
    if (!mail::parse_pin(options.fingerprint, out.pin, why)) return false;
    // Ports 465, 993 and 995 have already turned automatic into TLS above, so only a connection
    // that could still have stayed plain is raised to STARTTLS here.
    if (out.security == mail::Security::automatic) out.security = mail::Security::starttls;
  }
  out.port = hp.port;
  // On these ports the server waits for a TLS handshake while a STARTTLS client waits for a plain
  // greeting, so the mismatch is reported here instead of ending in a timeout. Only an explicit
  // request for STARTTLS gets this far, since automatic became TLS on them.
  if (out.security == mail::Security::starttls &&
      (hp.port == 465 || hp.port == 993 || hp.port == 995)) {
    why = "port " + std::to_string(hp.port) +
          " speaks TLS from the first byte, and STARTTLS was asked for (--starttls, or " +
          std::string(p) + "-tls = starttls in the accounts file): use --tls (" + p +
          "-tls = yes), or the port for STARTTLS, " + std::to_string(ports.plain);
    return false;
  }
  if (!out.cafile.empty() &&
      (!mail::platform::exists(out.cafile) || mail::platform::is_directory(out.cafile))) {
    why = "--cafile " + out.cafile + ": no such file";
    return false;
  }
  // SMTP, POP3 and IMAP commands end at a line end, so such a name would cut the login command in
  // two.
  if (options.user.find_first_of("\r\n") != std::string::npos) {
    why = "the user name holds a line end";
    return false;
  }
  return true;
}

bool read_password(const ServerOptions& options, const mail::ServerSettings& server,
                   std::string& password, std::string& why) {
  // Both can come from the command line or both from the account, but never one from each, as
  // settle_server does not mix them.
  if (!options.password_file.empty() && !options.password_command.empty()) {
    why = "--password-file and --password-command exclude each other";
    return false;
  }
  mail::SecretSource source;
  source.file = options.password_file;
  source.command = options.password_command;
  source.prompt = "Password for " + options.user + " at " + server.host + ": ";
  if (!mail::read_secret(source, password, why)) return false;
  if (password.find_first_of("\r\n") != std::string::npos) {
    mail::forget(password);
    why = "the password holds a line end";
    return false;
  }
  return true;
}

// A token file wins over any password source, and just one of password and token is handed to a
// reader. Without a user the result is true with both strings untouched, so callers must go by the
// user and not by the result alone.
bool read_login_secret(const ServerOptions& options, const mail::ServerSettings& server,
                       std::string& password, std::string& token, std::string& why) {
  if (options.user.empty()) return true;
  return options.oauth2_token_file.empty() ? read_password(options, server, password, why)
                                           : read_oauth2_token(options, token, why);
}

// Works out the kind of failure afterwards, by looking again at the file that read_login_secret
// would have chosen.
int secret_failure_status(const ServerOptions& options) {
  const std::string& file =
      options.oauth2_token_file.empty() ? options.password_file : options.oauth2_token_file;
  // Without a file the secret was to come from a command, the environment or the prompt.
  if (file.empty()) return exit_usage;
  // A FIFO or a device is refused unopened: opening it would wait for a
  // writer for ever.
  std::error_code ignored;
  // This overload reports errors through the code instead of throwing. The code can be ignored
  // because a failed lookup gives a status for which exists() is false.
  const auto status = std::filesystem::status(file, ignored);
  if (!std::filesystem::exists(status)) return exit_local;
  if (!std::filesystem::is_regular_file(status)) return exit_usage;
  // The open only tests whether the file can be read. If it can, the reason for the failure lay
  // elsewhere, and the status is exit_usage.
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return exit_local;
  std::fclose(f);
  return exit_usage;
}

bool read_oauth2_token(const ServerOptions& options, std::string& token, std::string& why) {
  return mail::read_private_first_line(options.oauth2_token_file, token, why);
}

}  // namespace cli
