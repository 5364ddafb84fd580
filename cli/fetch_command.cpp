// fetch_command.cpp -- tegamix fetch: a POP3 mailbox, stored into a Maildir
// and printed as decode prints.
#include <cstdint>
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
    "                     [--maildir DIR [--all]] [--delete] [--max-size BYTES]\n"
    "                     [--utf8|--sjis] [--timeout SECONDS]\n"
    "\n"
    "Retrieves the messages of a POP3 mailbox and prints them as tegamix decode\n"
    "does; with --maildir each is stored into the Maildir DIR, every byte as the\n"
    "server sent it but with LF line ends, and synced to disk; the UIDs of the\n"
    "messages stored are kept in DIR (tegamix-uids), so that a message is stored\n"
    "once however often fetch runs or is stopped. With --delete each message is\n"
    "deleted from the server once stored (or printed whole, without --maildir),\n"
    "and so are messages an earlier run stored but did not delete. The\n"
    "password is the first line of --password-file, or else the environment\n"
    "variable TEGAMIX_PASSWORD; never a command-line argument. The connection is\n"
    "plain POP3: use a local server or a TLS tunnel.\n"
    "\n"
    "  --pop3 HOST[:PORT]  the server (port 110 when none is given); an IPv6\n"
    "                      address in brackets: [::1]:110\n"
    "  --maildir DIR       store into the Maildir DIR (made, 0700, when missing)\n"
    "  --all               fetch the messages stored before again too\n"
    "  --max-size BYTES    leave larger messages on the server (K, M, G: units of\n"
    "                      1024, 1024 K, 1024 M)\n"
    "  --utf8, --sjis      the terminal's text: UTF-8 (the default on Linux) or\n"
    "                      Shift_JIS, code page 932 (the default on Windows)\n"
    "  --timeout SECONDS   each wait for the server, 30 to 300 (default 60); each\n"
    "                      reply must come whole within five times that, and a\n"
    "                      message within that and a second for each 64 KB of\n"
    "                      twice its listed size\n"
    "\n"
    "Messages larger than 32 MB are stored whole but shown by their header only.\n"
    "\n"
    "exit status: 0 fetched; 1 usage; 2 a file could not be read or written, or\n"
    "the output failed; 3 no connection; 4 the server refused (the login or a\n"
    "command); 6 the conversation broke off (no reply in time, closed, a reply\n"
    "that is no POP3 reply or is too long); 7 every message was stored, but the\n"
    "server did not delete the ones marked (its QUIT failed).\n";

int run(int argc, char** argv);

}  // namespace

const Command fetch_command = {
    "fetch",
    "  tegamix fetch --pop3 HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                [--maildir DIR [--all]] [--delete] [--max-size BYTES]\n"
    "                [--utf8|--sjis] [--timeout SECONDS]\n",
    usage, run};

namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// BYTES, or a number of K, M or G; false when it is not one.
bool read_size(const std::string& text, std::uint64_t& bytes) {
  std::size_t digits = 0;
  bytes = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    if (bytes > (1ull << 40)) return false;
    bytes = bytes * 10 + static_cast<std::uint64_t>(text[digits++] - '0');
  }
  if (digits == 0 || bytes == 0) return false;
  const std::string unit = text.substr(digits);
  const int shift = unit.empty() ? 0 : unit == "K" || unit == "k" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
  if (shift < 0) return false;
  bytes <<= shift;
  return true;
}

int run(int argc, char** argv) {
  std::string server, password_file, max_size;
  int wait_ms = 0;
  mail::Pop3Account account;
  mail::FetchOptions options;
  int utf8 = mail::platform::terminal_is_utf8() ? 1 : 0;
  options.print.who = "tegamix fetch";
  Arguments args(fetch_command, argc, argv);
  while (args.next())
    args.value("--pop3", server) || args.value("--user", account.user) ||
        args.value("--password-file", password_file) || args.value("--maildir", options.maildir) ||
        args.flag("--delete", options.remove) || args.flag("--all", options.all) ||
        args.value("--max-size", max_size) || args.choice("--utf8", 1, utf8) ||
        args.choice("--sjis", 0, utf8) ||
        args.number("--timeout", account.timeout_seconds, 30, 300) ||
        args.number("--wait-ms", wait_ms, 1, 300000) ||  // for the tests: short waits
        args.refuse("--password",
                    "the password is never taken from the command line, where others can see "
                    "it; use --password-file FILE or TEGAMIX_PASSWORD") ||
        args.unknown();
  if (args.stopped()) return args.status();
  options.print.utf8 = utf8 == 1;
  if (server.empty() || account.user.empty())
    return args.usage_error("--pop3 and --user are needed");
  if (options.all && options.maildir.empty())
    return args.usage_error("--all goes with --maildir (without it every message is fetched)");
  if (!max_size.empty() && !read_size(max_size, options.max_size))
    return args.usage_error("--max-size wants a number of bytes (or of K, M or G), not " + max_size);
  account.wait_ms = wait_ms;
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
