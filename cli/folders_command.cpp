// folders_command.cpp -- tegamix folders: the folders of an IMAP account,
// one name a line, decoded from the server's modified UTF-7.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "exit_status.h"
#include "mail/core/output.h"
#include "mail/fetch/imap_fetch.h"
#include "mail/net/credentials.h"
#include "mail/text/printable.h"
#include "options.h"
#include "server_options.h"
#include "stderr_diagnostics.h"
#include "terminal_options.h"

namespace cli {
namespace {

const char usage[] =
    "usage: tegamix folders --imap HOST[:PORT] --user NAME\n"
    "                       [--password-file FILE|--password-command CMD]\n"
    "                       [--tls|--starttls] [--cafile FILE] [--allow-plain-auth]\n"
    "                       [--account NAME] [--utf8|--sjis] [--timeout SECONDS]\n"
    "                       [-v|--verbose]\n"
    "                       [--subscribed]\n"
    "\n"
    "Lists the folders of an IMAP account, one name a line, in the terminal's\n"
    "text; each is a name that tegamix fetch takes for its folder. The password\n"
    "comes as for tegamix fetch, never from the command line.\n"
    "\n"
    "  --imap HOST[:PORT]  the server (port 993 with TLS, or 143 with --starttls);\n"
    "                      an IPv6 address in brackets: [::1]:993\n"
    "  --tls, --starttls, --cafile FILE, --fingerprint sha256:HEX,\n"
    "  --allow-plain-auth, --account NAME,\n"
    "  --password-file FILE, --password-command CMD\n"
    "                      as for tegamix fetch\n"
    "  --utf8, --sjis      the terminal's text: UTF-8 (the default on Linux) or\n"
    "                      Shift_JIS, code page 932 (the default on Windows)\n"
    "  --timeout SECONDS   each wait for the server, 30 to 300 (default 60)\n"
    "  -v, --verbose       the conversation on standard error, secrets hidden\n"
    "  --subscribed        the subscribed folders alone, the ones that fetch\n"
    "                      takes for all of them\n"
    "\n"
    "exit status: 0 listed; 1 usage; 2 standard output failed; 3 no connection,\n"
    "or none secure enough; 4 the server refused (the login or a command); 6 the\n"
    "conversation broke off (no reply in time, closed, or no IMAP reply).\n";

// Declared ahead of its body because the table entry below needs its address, while the body
// itself names folders_command to build its Arguments.
int run(int argc, char** argv);

}  // namespace

const Command folders_command = {
    "folders",
    "  tegamix folders --imap HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                  [--tls|--starttls] [--account NAME] [--utf8|--sjis]\n"
    "                  [-v|--verbose] ...\n",
    usage, run};

namespace {

// Goes from the cheap checks to the costly ones: the command line, the server settings, the
// password, then the connection. A mistake in the options therefore ends the command before a
// password is read or a server is contacted.
int run(int argc, char** argv) {
  ServerOptions connection;
  std::string server;
  mail::ImapAccount account;
  TerminalOptions terminal;
  bool subscribed = false;
  Arguments args(folders_command, argc, argv);
  // Each reader answers true once it has taken the argument, so the chain stops at the first that
  // knows it. unknown() has to stay last: it takes whatever is left and reports it as an error.
  while (args.next())
    args.value("--imap", connection.server) || connection.take(args) || terminal.take(args) ||
        args.flag("--subscribed", subscribed) || args.unknown();
  // Covers --help as well as a usage error; status() tells the two apart.
  if (args.stopped()) return args.status();
  // A named account may stand in for --imap here, so only the lack of both is refused. The user is
  // looked at further down, once settle_server has run.
  if (connection.server.empty() && connection.account.empty())
    return args.usage_error("--imap and --user are needed");
  mail::Account settings;
  std::string why;
  if (!settle_server(connection, imap_ports, account.server, settings, why))
    return args.usage_error(connection.server.empty() ? why : "--imap: " + why);
  if (connection.user.empty()) return args.usage_error("--imap and --user are needed");
  mail::TerminalText shown_in = terminal.settle();
  account.user = connection.user;
  // Copied only after settle_server, which is handed the whole connection; this text goes to the
  // folder calls beside the account.
  server = connection.server;
  if (!read_password(connection, account.server, account.password, why)) {
    mail::error_printf("tegamix folders: %s\n", why.c_str());
    return secret_failure_status(connection);
  }

  std::vector<std::string> names;
  StderrDiagnostics diagnostics("tegamix folders");
  mail::Outcome outcome;
  // Only the full listing carries the subscribed mark for each folder, so it is fetched whole and
  // filtered here; without the option the plain names are enough.
  if (subscribed) {
    std::vector<mail::FolderName> folders;
    outcome = mail::imap_folder_list(account, server, diagnostics, folders);
    for (const mail::FolderName& f : folders)
      if (f.subscribed) names.push_back(f.utf8);
  } else {
    outcome = mail::imap_folders(account, server, diagnostics, names);
  }
  // The listing was the last use of the password, so it is forgotten here whatever the outcome,
  // before any output is written.
  mail::forget(account.password);
  mail::Output out;
  if (out.console()) shown_in.text = mail::UserCharset::utf8;  // a console shows every character
  // Runs without a look at the outcome: names that arrived before a failure are still printed, and
  // the exit status tells of the failure.
  for (const std::string& name : names) {
    bool lost = false;
    // printable() comes first, while the name is still UTF-8; recode() then turns the result into
    // the terminal's text and sets `lost` when a character has no place there.
    const std::string shown =
        mail::recode(mail::printable(name), mail::UserCharset::utf8, shown_in.text, &lost);
    out.write(shown);
    out.write("\n");
    if (lost) {
      out.flush();  // so that the warning stands after the name it is about
      diagnostics.warning("the folder " + mail::printable(name),  // UTF-8, as every warning
                          "its name holds characters that code page 932 cannot show; they are "
                          "shown as ?");
    }
  }
  // Failed output outranks the server's outcome: the status is exit_local even when the listing
  // itself went well.
  if (!finish_output(out, "tegamix folders")) return exit_local;
  return exit_status(outcome);
}

}  // namespace
}  // namespace cli
