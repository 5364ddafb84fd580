/*
 * Takes a whole message from a file or standard input, prepares it and hands it to send_ready,
 * which sends or queues it. The account's from address is put into the options before the message
 * is prepared, and the warnings go to standard error. A failure to read, to prepare or to find the
 * user that a token file needs returns before send_ready is called.
 */
#include "prepared_send.h"

#include <cstdio>
#include <cstring>

#include "exit_status.h"
#include "mail/compose/mailbox.h"
#include "mail/core/output.h"
#include "mail/core/platform.h"

namespace cli {

// Standard input is added to what bytes already holds, so the caller passes it empty.
bool read_input(const std::string& path, std::string& bytes) {
  if (path != "-") return mail::platform::read_file(path, bytes);
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) bytes.append(chunk, got);
  return !std::ferror(stdin);
}

int send_prepared(Arguments& args, ServerOptions& connection, const mail::Account& account,
                  mail::ServerSettings server, const std::string& path,
                  const mail::PreparedOptions& options, bool quiet, QueueMode mode) {
  std::string bytes;
  if (!read_input(path, bytes)) {
    mail::error_printf("%s: cannot read %s: %s\n", args.who(),
                       path == "-" ? "standard input" : path.c_str(), std::strerror(errno));
    return exit_local;
  }
  mail::Prepared prepared;
  std::string why;
  // A copy, because last_sender may be set below. An account address that does not parse is no
  // error here: last_sender then stays as the caller gave it.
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

  if (!connection.oauth2_token_file.empty() && connection.user.empty())
    return args.usage_error("--oauth2-token-file needs --user");
  return send_ready(args.who(), connection, server, prepared, quiet, mode);
}

}  // namespace cli
