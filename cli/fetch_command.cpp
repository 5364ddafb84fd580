// fetch_command.cpp -- tegamix fetch: a POP3 mailbox or an IMAP folder,
// stored into a Maildir and printed as decode prints.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "exit_status.h"
#include "host_port.h"
#include "imap_security.h"
#include "mail/imap_fetch.h"
#include "mail/library.h"
#include "mail/platform.h"
#include "mail/pop3.h"
#include "options.h"

namespace cli {
namespace {

const char usage[] =
    "usage: tegamix fetch --pop3 HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                     [--maildir DIR] [--delete] [--utf8|--sjis] [--timeout SECONDS]\n"
    "       tegamix fetch --imap HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                     [--folder NAME] [--maildir DIR] [--delete] [--all]\n"
    "                     [--utf8|--sjis] [--timeout SECONDS]\n"
    "\n"
    "Retrieves the messages of a POP3 mailbox and prints them as tegamix decode\n"
    "does; with --maildir each is stored whole and unchanged into the Maildir DIR;\n"
    "with --delete each is deleted from the server once stored or printed. The\n"
    "password is the first line of --password-file, or else the environment\n"
    "variable TEGAMIX_PASSWORD; never a command-line argument. The connection is\n"
    "plain POP3: use a local server or a TLS tunnel.\n"
    "\n"
    "  --pop3 HOST[:PORT]  the server (port 110 when none is given); an IPv6\n"
    "                      address in brackets: [::1]:110\n"
    "  --utf8, --sjis      the terminal's text: UTF-8 (the default on Linux) or\n"
    "                      Shift_JIS, code page 932 (the default on Windows)\n"
    "  --timeout SECONDS   each wait for the server, 30 to 300 (default 60)\n"
    "\n"
    "With --imap the messages of one IMAP folder are fetched (port 993, TLS).\n"
    "With --maildir, the messages that the Maildir already holds are not fetched\n"
    "again: the folder's UIDVALIDITY and the UIDs stored are recorded in the\n"
    "file tegamix-imap-uids there. Messages are fetched without being marked as\n"
    "seen, and those another client has marked \\Deleted are left alone.\n"
    "  --folder NAME       the folder (default INBOX), named as tegamix folders\n"
    "                      lists it, Japanese names as they are\n"
    "  --delete            marks each message stored (now or before) \\Deleted on\n"
    "                      the server and expunges those, and no other; needs\n"
    "                      --maildir\n"
    "  --all               fetches also the messages recorded as stored\n"
    "  --tls               TLS from the first byte (the default for port 993)\n"
    "  --starttls          STARTTLS, required (port 143 when none is given);\n"
    "                      with neither, STARTTLS when the server offers it\n"
    "  --cafile FILE       certificates to trust besides the system's (PEM)\n"
    "  --allow-plain-auth  sends the password over a plain connection to\n"
    "                      another machine too\n"
    "\n"
    "exit status: 0 fetched; 1 usage; 2 a file could not be read or written;\n"
    "3 no connection; 4 the server refused (the login or a command); 6 the\n"
    "conversation broke off (no reply in time, closed, or no POP3 reply).\n";

int run(int argc, char** argv);

}  // namespace

const Command fetch_command = {
    "fetch",
    "  tegamix fetch --pop3 HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                [--maildir DIR] [--delete] [--utf8|--sjis] [--timeout SECONDS]\n"
    "  tegamix fetch --imap HOST[:PORT] --user NAME [--folder NAME] [--maildir DIR]\n"
    "                [--delete] [--all] ...\n",
    usage, run};

namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

int run_imap(const HostPort& target, const ImapSecurity& security, const mail::Pop3Account& login,
             const mail::FetchOptions& common, const std::string& folder, bool all);

int run(int argc, char** argv) {
  std::string server, password_file;
  std::string imap_server, folder;
  bool all = false;
  ImapSecurity security;
  mail::Pop3Account account;
  mail::FetchOptions options;
  int utf8 = mail::platform::terminal_is_utf8() ? 1 : 0;
  options.print.who = "tegamix fetch";
  Arguments args(fetch_command, argc, argv);
  while (args.next())
    args.value("--pop3", server) || args.value("--user", account.user) ||
        args.value("--password-file", password_file) || args.value("--maildir", options.maildir) ||
        args.flag("--delete", options.remove) || args.choice("--utf8", 1, utf8) ||
        args.choice("--sjis", 0, utf8) ||
        args.number("--timeout", account.timeout_seconds, 30, 300) ||
        args.value("--imap", imap_server) || args.value("--folder", folder) ||
        args.flag("--all", all) || security.take(args) ||
        args.refuse("--password",
                    "the password is never taken from the command line, where others can see "
                    "it; use --password-file FILE or TEGAMIX_PASSWORD") ||
        args.unknown();
  if (args.stopped()) return args.status();
  options.print.utf8 = utf8 == 1;
  if (!server.empty() && !imap_server.empty())
    return args.usage_error("--pop3 and --imap exclude each other");
  if (imap_server.empty() && (!folder.empty() || all))
    return args.usage_error("--folder and --all are for --imap");
  if (!imap_server.empty() && options.remove && options.maildir.empty())
    return args.usage_error(
        "--delete with --imap needs --maildir: nothing is deleted before it is stored");
  const bool imap = !imap_server.empty();
  if (!imap && security.given())
    return args.usage_error("--tls, --starttls, --cafile and --allow-plain-auth are for --imap");
  if (security.tls && security.starttls)
    return args.usage_error("--tls and --starttls exclude each other");
  if (imap) server = imap_server;
  if (server.empty() || account.user.empty())
    return args.usage_error("--pop3 or --imap, and --user, are needed");
  HostPort target;
  std::string why;
  if (!read_host_port(server, imap ? (security.starttls ? 143 : 993) : 110, target, why))
    return args.usage_error((imap ? "--imap: " : "--pop3: ") + why);
  account.host = target.host;
  account.port = target.port;
  options.label = server;
  if (!password_file.empty()) {
    std::string text;
    if (!mail::platform::read_file(password_file, text)) {
      std::fprintf(stderr, "tegamix fetch: cannot read %s\n", password_file.c_str());
      return exit_local;
    }
    account.password = first_line(text);
  } else if (const char* env = std::getenv("TEGAMIX_PASSWORD")) {
    account.password = env;
  } else {
    return args.usage_error("no password: give --password-file FILE or set TEGAMIX_PASSWORD");
  }
  if (account.user.find_first_of("\r\n") != std::string::npos ||
      account.password.find_first_of("\r\n") != std::string::npos)
    return args.usage_error("the user name or password holds a line end");

  if (imap) return run_imap(target, security, account, options, folder, all);

  mail::Output out;
  mail::PrintReport report;
  const mail::Outcome outcome = mail::pop3_fetch(account, options, out, report);
  if (!out.finish("tegamix fetch")) return exit_local;
  return exit_status(outcome);
}

// The IMAP path: the options read above, the folder name in UTF-8, and the
// encryption that the port implies.
int run_imap(const HostPort& target, const ImapSecurity& security, const mail::Pop3Account& login,
             const mail::FetchOptions& common, const std::string& folder, bool all) {
  mail::ImapAccount account;
  account.host = target.host;
  account.port = target.port;
  account.timeout_seconds = login.timeout_seconds;
  account.user = login.user;
  account.password = login.password;
  security.settle(account);
  mail::ImapFetchOptions options;
  options.maildir = common.maildir;
  options.remove = common.remove;
  options.all = all;
  options.print = common.print;
  options.label = common.label;
  if (!folder.empty())
    options.folder = mail::platform::terminal_is_utf8() ? folder : mail::lib::shift2utf(folder);
  mail::Output out;
  mail::PrintReport report;
  const mail::Outcome outcome = mail::imap_fetch(account, options, out, report);
  if (!out.finish("tegamix fetch")) return exit_local;
  return exit_status(outcome);
}

}  // namespace
}  // namespace cli
