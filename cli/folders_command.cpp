// folders_command.cpp -- tegamix folders: the folders of an IMAP account,
// one name a line, decoded from the server's modified UTF-7.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "exit_status.h"
#include "host_port.h"
#include "imap_security.h"
#include "mail/cp932_forms.h"
#include "mail/imap_fetch.h"
#include "mail/library.h"
#include "mail/output.h"
#include "mail/platform.h"
#include "options.h"

namespace cli {
namespace {

const char usage[] =
    "usage: tegamix folders --imap HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                       [--tls|--starttls] [--cafile FILE] [--allow-plain-auth]\n"
    "                       [--utf8|--sjis] [--timeout SECONDS]\n"
    "\n"
    "Lists the folders of an IMAP account, one name a line, in the terminal's\n"
    "text; each is a name that tegamix fetch takes for its folder. The password is\n"
    "the first line of --password-file, or else the environment variable\n"
    "TEGAMIX_PASSWORD; never a command-line argument.\n"
    "\n"
    "  --imap HOST[:PORT]  the server (port 993, TLS, when none is given); an\n"
    "                      IPv6 address in brackets: [::1]:993\n"
    "  --utf8, --sjis      the terminal's text: UTF-8 (the default on Linux) or\n"
    "                      Shift_JIS, code page 932 (the default on Windows)\n"
    "  --timeout SECONDS   each wait for the server, 30 to 300 (default 60)\n"
    "  --tls, --starttls, --cafile FILE, --allow-plain-auth\n"
    "                      as for tegamix fetch --imap\n"
    "\n"
    "exit status: 0 listed; 1 usage; 2 a file could not be read or written;\n"
    "3 no connection; 4 the server refused (the login or a command); 6 the\n"
    "conversation broke off (no reply in time, closed, or no IMAP reply).\n";

int run(int argc, char** argv);

}  // namespace

const Command folders_command = {
    "folders",
    "  tegamix folders --imap HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                  [--utf8|--sjis] [--timeout SECONDS]\n",
    usage, run};

namespace {

int run(int argc, char** argv) {
  std::string server, password_file;
  mail::ImapAccount account;
  ImapSecurity security;
  int utf8 = mail::platform::terminal_is_utf8() ? 1 : 0;
  Arguments args(folders_command, argc, argv);
  while (args.next())
    args.value("--imap", server) || args.value("--user", account.user) ||
        args.value("--password-file", password_file) || args.choice("--utf8", 1, utf8) ||
        args.choice("--sjis", 0, utf8) ||
        args.number("--timeout", account.timeout_seconds, 30, 300) || security.take(args) ||
        args.refuse("--password",
                    "the password is never taken from the command line, where others can see "
                    "it; use --password-file FILE or TEGAMIX_PASSWORD") ||
        args.unknown();
  if (args.stopped()) return args.status();
  if (server.empty() || account.user.empty())
    return args.usage_error("--imap and --user are needed");
  HostPort target;
  std::string why;
  if (security.tls && security.starttls)
    return args.usage_error("--tls and --starttls exclude each other");
  if (!read_host_port(server, security.starttls ? 143 : 993, target, why))
    return args.usage_error("--imap: " + why);
  account.host = target.host;
  account.port = target.port;
  security.settle(account);
  if (!password_file.empty()) {
    std::string text;
    if (!mail::platform::read_file(password_file, text)) {
      std::fprintf(stderr, "tegamix folders: cannot read %s\n", password_file.c_str());
      return exit_local;
    }
    account.password = text.substr(0, text.find_first_of("\r\n"));
  } else if (const char* env = std::getenv("TEGAMIX_PASSWORD")) {
    account.password = env;
  } else {
    return args.usage_error("no password: give --password-file FILE or set TEGAMIX_PASSWORD");
  }
  if (account.user.find_first_of("\r\n") != std::string::npos ||
      account.password.find_first_of("\r\n") != std::string::npos)
    return args.usage_error("the user name or password holds a line end");

  std::vector<std::string> names;
  const mail::Outcome outcome = mail::imap_folders(account, server, "tegamix folders", names);
  mail::Output out;
  for (const std::string& name : names) {
    std::string shown;
    for (char c : name) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    out.write(utf8 ? shown : mail::lib::utf2shift(mail::to_cp932_forms(shown)));
    out.write("\n");
  }
  if (!out.finish("tegamix folders")) return exit_local;
  return exit_status(outcome);
}

}  // namespace
}  // namespace cli
