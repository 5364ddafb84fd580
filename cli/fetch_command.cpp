// fetch_command.cpp -- tegamix fetch: a POP3 mailbox, stored into a Maildir
// and printed as decode prints.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "exit_status.h"
#include "host_port.h"
#include "mail/platform.h"
#include "mail/pop3.h"
#include "options.h"

namespace cli {
namespace {

const char usage[] =
    "usage: tegamix fetch --pop3 HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                     [--maildir DIR] [--delete] [--utf8|--sjis] [--timeout SECONDS]\n"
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
    "exit status: 0 fetched; 1 usage; 2 a file could not be read or written;\n"
    "3 no connection; 4 the server refused (the login or a command); 6 the\n"
    "conversation broke off (no reply in time, closed, or no POP3 reply).\n";

int run(int argc, char** argv);

}  // namespace

const Command fetch_command = {
    "fetch",
    "  tegamix fetch --pop3 HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                [--maildir DIR] [--delete] [--utf8|--sjis] [--timeout SECONDS]\n",
    usage, run};

namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

int run(int argc, char** argv) {
  std::string server, password_file;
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
        args.refuse("--password",
                    "the password is never taken from the command line, where others can see "
                    "it; use --password-file FILE or TEGAMIX_PASSWORD") ||
        args.unknown();
  if (args.stopped()) return args.status();
  options.print.utf8 = utf8 == 1;
  if (server.empty() || account.user.empty())
    return args.usage_error("--pop3 and --user are needed");
  HostPort target;
  std::string why;
  if (!read_host_port(server, 110, target, why)) return args.usage_error("--pop3: " + why);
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

  mail::Output out;
  mail::PrintReport report;
  const mail::Outcome outcome = mail::pop3_fetch(account, options, out, report);
  if (!out.finish("tegamix fetch")) return exit_local;
  return exit_status(outcome);
}

}  // namespace
}  // namespace cli
