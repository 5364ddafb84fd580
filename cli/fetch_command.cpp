// fetch_command.cpp -- tegamix fetch: a POP3 mailbox or an IMAP folder,
// stored into a Maildir and printed as decode prints.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "exit_status.h"
#include "mail/credentials.h"
#include "mail/imap_fetch.h"
#include "mail/library.h"
#include "mail/platform.h"
#include "mail/pop3.h"
#include "options.h"
#include "server_options.h"

namespace cli {
namespace {

const char usage[] =
    "usage: tegamix fetch --pop3 HOST[:PORT] --user NAME\n"
    "                     [--password-file FILE|--password-command CMD]\n"
    "                     [--tls|--starttls] [--cafile FILE] [--allow-plain-auth]\n"
    "                     [--account NAME] [--maildir DIR] [--delete] [--utf8|--sjis]\n"
    "                     [--timeout SECONDS]\n"
    "       tegamix fetch --imap HOST[:PORT] --user NAME [--folder NAME] [--all]\n"
    "                     [the options above]\n"
    "\n"
    "Retrieves the messages of a POP3 mailbox and prints them as tegamix decode\n"
    "does; with --maildir each is stored whole and unchanged into the Maildir DIR;\n"
    "with --delete each is deleted from the server once stored or printed. The\n"
    "password is the first line of --password-file (a file only its owner may\n"
    "read), the first output line of --password-command, the environment\n"
    "variable TEGAMIX_PASSWORD, or else asked for on the terminal; never a\n"
    "command-line argument. It goes only over TLS or to a loopback address.\n"
    "\n"
    "  --pop3 HOST[:PORT]  the server (port 995 with TLS, or 110 with --starttls);\n"
    "                      an IPv6 address in brackets: [::1]:110\n"
    "  --tls               TLS from the first byte (the default for port 995)\n"
    "  --starttls          STLS required; without either, STLS when the server\n"
    "                      offers it\n"
    "  --cafile FILE       certificates to trust besides the system's (PEM)\n"
    "  --allow-plain-auth  send the password without TLS to a non-loopback address\n"
    "  --account NAME      the settings of [NAME] in the accounts file\n"
    "  --utf8, --sjis      the terminal's text: UTF-8 (the default on Linux) or\n"
    "                      Shift_JIS, code page 932 (the default on Windows)\n"
    "  --timeout SECONDS   each wait for the server, 30 to 300 (default 60)\n"
    "\n"
    "With --imap the messages of one IMAP folder are fetched (port 993 with TLS,\n"
    "or 143 with --starttls). With --maildir, the messages that the Maildir\n"
    "already holds are not fetched again: the folder's UIDVALIDITY and the UIDs\n"
    "stored are recorded in the file tegamix-imap-uids there. Messages are\n"
    "fetched without being marked as seen, and those another client has marked\n"
    "\\Deleted are left alone.\n"
    "  --folder NAME       the folder (default INBOX), named as tegamix folders\n"
    "                      lists it, Japanese names as they are\n"
    "  --delete            with --imap (which then needs --maildir): marks each\n"
    "                      message stored, now or before, \\Deleted on the server\n"
    "                      and expunges those, and no other\n"
    "  --all               fetches also the messages recorded as stored\n"
    "\n"
    "exit status: 0 fetched; 1 usage; 2 a file could not be read or written;\n"
    "3 no connection, or none secure enough (a certificate that does not verify,\n"
    "no STLS); 4 the server refused (the login or a command); 6 the\n"
    "conversation broke off (no reply in time, closed, or no POP3 reply).\n";

int run(int argc, char** argv);

}  // namespace

const Command fetch_command = {
    "fetch",
    "  tegamix fetch --pop3 HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                [--tls|--starttls] [--account NAME] [--maildir DIR] [--delete]\n"
    "                [--utf8|--sjis] [--timeout SECONDS]\n"
    "  tegamix fetch --imap HOST[:PORT] --user NAME [--folder NAME] [--all] ...\n",
    usage, run};

namespace {

int run_imap(ServerOptions& connection, const mail::FetchOptions& common, std::string folder,
             bool all, Arguments& args);

int run(int argc, char** argv) {
  ServerOptions connection;
  std::string imap_server, folder;
  bool all = false;
  mail::Pop3Account account;
  mail::FetchOptions options;
  int utf8 = mail::platform::terminal_is_utf8() ? 1 : 0;
  options.print.who = "tegamix fetch";
  Arguments args(fetch_command, argc, argv);
  while (args.next())
    args.value("--pop3", connection.server) || connection.take(args) ||
        args.value("--maildir", options.maildir) || args.flag("--delete", options.remove) ||
        args.choice("--utf8", 1, utf8) || args.choice("--sjis", 0, utf8) ||
        args.value("--imap", imap_server) || args.value("--folder", folder) ||
        args.flag("--all", all) ||
        args.refuse("--password",
                    "the password is never taken from the command line, where others can see "
                    "it; use --password-file FILE, --password-command CMD or TEGAMIX_PASSWORD") ||
        args.unknown();
  if (args.stopped()) return args.status();
  options.print.utf8 = utf8 == 1;
  if (!imap_server.empty()) {
    if (!connection.server.empty())
      return args.usage_error("--pop3 and --imap exclude each other");
    connection.server = imap_server;
    return run_imap(connection, options, folder, all, args);
  }
  if (!folder.empty() || all) return args.usage_error("--folder and --all are for --imap");
  if (connection.server.empty() && connection.account.empty())
    return args.usage_error("--pop3 and --user are needed");
  mail::Account settings;
  std::string why;
  if (!settle_server(connection, pop3_ports, account.server, settings, why))
    return args.usage_error(connection.server.empty() ? why : "--pop3: " + why);
  if (connection.user.empty()) return args.usage_error("--pop3 and --user are needed");
  if (options.maildir.empty()) options.maildir = settings.get("pop3", "maildir");
  account.user = connection.user;
  options.label = connection.server;
  if (!read_password(connection, account.server, account.password, why)) {
    std::fprintf(stderr, "tegamix fetch: %s\n", why.c_str());
    return exit_usage;
  }

  mail::Output out;
  mail::PrintReport report;
  const mail::Outcome outcome = mail::pop3_fetch(account, options, out, report);
  mail::forget(account.password);
  if (!out.finish("tegamix fetch")) return exit_local;
  return exit_status(outcome);
}

// The IMAP path: the same options, the folder's name in UTF-8.
int run_imap(ServerOptions& connection, const mail::FetchOptions& common, std::string folder,
             bool all, Arguments& args) {
  mail::ImapAccount account;
  mail::ImapFetchOptions options;
  options.maildir = common.maildir;
  options.remove = common.remove;
  options.all = all;
  options.print = common.print;
  mail::Account settings;
  std::string why;
  if (!settle_server(connection, imap_ports, account.server, settings, why))
    return args.usage_error(connection.server.empty() ? why : "--imap: " + why);
  if (connection.user.empty()) return args.usage_error("--imap and --user are needed");
  if (options.maildir.empty()) options.maildir = settings.get("imap", "maildir");
  // The command line is in the terminal's text; the accounts file in UTF-8.
  if (!folder.empty())
    options.folder = mail::platform::terminal_is_utf8() ? folder : mail::lib::shift2utf(folder);
  else if (!settings.get("imap", "folder").empty())
    options.folder = settings.get("imap", "folder");
  if (options.remove && options.maildir.empty())
    return args.usage_error(
        "--delete with --imap needs --maildir: nothing is deleted before it is stored");
  account.user = connection.user;
  options.label = connection.server;
  if (!read_password(connection, account.server, account.password, why)) {
    std::fprintf(stderr, "tegamix fetch: %s\n", why.c_str());
    return exit_usage;
  }
  mail::Output out;
  mail::PrintReport report;
  const mail::Outcome outcome = mail::imap_fetch(account, options, out, report);
  mail::forget(account.password);
  if (!out.finish("tegamix fetch")) return exit_local;
  return exit_status(outcome);
}

}  // namespace
}  // namespace cli
