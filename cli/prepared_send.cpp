#include "prepared_send.h"

#include <cstdio>
#include <cstring>

#include "exit_status.h"
#include "mail/core/output.h"
#include "mail/core/platform.h"
#include "mail/net/credentials.h"
#include "mail/protocols/smtp.h"
#include "mail/text/printable.h"
#include "stderr_diagnostics.h"

namespace cli {

bool read_input(const std::string& path, std::string& bytes) {
  if (path != "-") return mail::platform::read_file(path, bytes);
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) bytes.append(chunk, got);
  return !std::ferror(stdin);
}

int send_prepared(Arguments& args, ServerOptions& connection, const mail::Account& account,
                  mail::ServerSettings server, const std::string& path,
                  const mail::PreparedOptions& options, bool quiet) {
  std::string bytes;
  if (!read_input(path, bytes)) {
    mail::error_printf("%s: cannot read %s: %s\n", args.who(),
                       path == "-" ? "standard input" : path.c_str(), std::strerror(errno));
    return exit_local;
  }
  mail::Prepared prepared;
  std::string why;
  mail::PreparedOptions o = options;
  mail::Mailbox account_from;
  if (mail::parse_mailbox(account.get("smtp", "from"), account_from, why))
    o.last_sender = account_from.address;
  if (!mail::prepare_message(bytes, o, prepared, why)) {
    mail::error_printf("%s: %s%s\n", args.who(), path == "-" ? "" : (path + ": ").c_str(),
                       why.c_str());
    return exit_usage;
  }
  for (const std::string& w : prepared.warnings)
    mail::error_printf("%s: %s\n", args.who(), w.c_str());

  mail::SmtpTarget target;
  target.server = std::move(server);
  target.user = connection.user;
  if (!connection.oauth2_token_file.empty() && target.user.empty())
    return args.usage_error("--oauth2-token-file needs --user");
  if (!target.user.empty()) {
    const bool got = connection.oauth2_token_file.empty()
                         ? read_password(connection, target.server, target.password, why)
                         : read_oauth2_token(connection, target.oauth2_token, why);
    if (!got) {
      mail::error_printf("%s: %s\n", args.who(), why.c_str());
      return secret_failure_status(connection);
    }
  }
  mail::Envelope envelope{prepared.sender, {}};
  for (const mail::ListedAddress& r : prepared.recipients) envelope.recipients.push_back(r.address);
  const char* who = args.who();
  auto ready = [&](bool eight_bit_mime, bool smtputf8, mail::PreparedBytes& out, std::string& no) {
    mail::Outgoing outgoing;
    if (!mail::outgoing_for(prepared, {eight_bit_mime, smtputf8}, outgoing, no)) return false;
    for (const std::string& w : outgoing.warnings) mail::error_printf("%s: %s\n", who, w.c_str());
    out.bytes = std::move(outgoing.bytes);
    out.eight_bit = outgoing.eight_bit;
    out.smtputf8 = outgoing.smtputf8;
    return true;
  };
  StderrDiagnostics diagnostics(who);
  const mail::Outcome outcome = mail::smtp_send_prepared(target, envelope, ready, diagnostics);
  mail::forget(target.password);
  mail::forget(target.oauth2_token);
  if (outcome == mail::Outcome::done && !quiet)
    mail::error_printf("%s: sent to %zu recipient%s\n", who, envelope.recipients.size(),
                       envelope.recipients.size() == 1 ? "" : "s");
  return exit_status(outcome);
}

}  // namespace cli
