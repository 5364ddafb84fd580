// send_command.cpp -- tegamix send: a Japanese mail through an SMTP server.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "exit_status.h"
#include "host_port.h"
#include "mail/compose.h"
#include "mail/cp932_forms.h"
#include "mail/library.h"
#include "mail/platform.h"
#include "mail/smtp.h"
#include "mail/user_text.h"
#include "mail/wire.h"
#include "options.h"
#include "progress_display.h"

namespace cli {
namespace {

const char usage[] =
    "usage: tegamix send --smtp HOST[:PORT] --from ADDR --to ADDR [--to ADDR]...\n"
    "                    [--subject TEXT] [--body FILE] [--attach FILE]... [--base64]\n"
    "                    [--timeout SECONDS]\n"
    "\n"
    "Sends a Japanese mail through the SMTP server: the subject as ISO-2022-JP\n"
    "encoded words, the body as ISO-2022-JP text (base64 with --base64), each\n"
    "attachment as a base64 part named with RFC 2231 and an encoded word. Texts\n"
    "are UTF-8 on Linux and code page 932 on Windows; --body - reads standard\n"
    "input. The connection is plain SMTP: use a local relay or a TLS tunnel.\n"
    "\n"
    "  --smtp HOST[:PORT]  the server (port 25 when none is given); an IPv6\n"
    "                      address in brackets: [::1]:25\n"
    "  --timeout SECONDS   each wait for the server, 30 to 300 (default 60)\n"
    "\n"
    "exit status: 0 sent; 1 usage; 2 a file could not be read; 3 no connection;\n"
    "4 the server refused (5xx); 5 the server failed for now (4xx); 6 the\n"
    "conversation broke off (no reply in time, closed, or no SMTP reply).\n";

int run(int argc, char** argv);

}  // namespace

const Command send_command = {
    "send",
    "  tegamix send --smtp HOST[:PORT] --from ADDR --to ADDR... [--subject TEXT]\n"
    "               [--body FILE] [--attach FILE]... [--base64] [--timeout SECONDS]\n",
    usage, run};

namespace {

bool read_input(const std::string& path, std::string& bytes) {
  if (path != "-") return mail::platform::read_file(path, bytes);
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) bytes.append(chunk, got);
  return !std::ferror(stdin);
}

std::string base_name(const std::string& path) {
  const std::size_t slash =
      path.find_last_of(mail::platform::path_separator() == '\\' ? "\\/:" : "/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int run(int argc, char** argv) {
  std::string server, from, subject, body_path;
  std::vector<std::string> to, attach;
  bool base64 = false;
  int timeout = 60;
  Arguments args(send_command, argc, argv);
  while (args.next())
    args.value("--smtp", server) || args.value("--from", from) || args.values("--to", to) ||
        args.value("--subject", subject) || args.value("--body", body_path) ||
        args.values("--attach", attach) || args.flag("--base64", base64) ||
        args.number("--timeout", timeout, 30, 300) || args.unknown();
  if (args.stopped()) return args.status();
  if (server.empty() || from.empty() || to.empty())
    return args.usage_error("--smtp, --from and --to are needed");
  HostPort target;
  std::string why;
  if (!read_host_port(server, 25, target, why)) return args.usage_error("--smtp: " + why);
  std::vector<std::string> addresses = to;
  addresses.push_back(from);
  for (const std::string& addr : addresses)
    if (addr.find_first_of("\r\n<>") != std::string::npos)
      return args.usage_error("an address holds a line end or angle brackets: " +
                              mail::printable(addr));

  const bool utf8 = mail::platform::terminal_is_utf8();
  std::string raw_body;
  if (!body_path.empty() && !read_input(body_path, raw_body)) {
    std::fprintf(stderr, "tegamix send: cannot read %s\n", body_path.c_str());
    return exit_local;
  }
  if (raw_body.find('\0') != std::string::npos) {
    std::fputs("tegamix send: the body holds a NUL byte; attach such a file instead\n", stderr);
    return exit_local;
  }
  mail::Draft draft;
  for (const std::string& path : attach) {
    const std::int64_t size = mail::platform::file_size(path);
    if (size < 0 || mail::platform::is_directory(path) || size > 0xFFFFFFFFll) {
      std::fprintf(stderr, "tegamix send: cannot read %s\n", path.c_str());
      return exit_local;
    }
    const std::string name = base_name(path);
    draft.attachments.push_back(
        {path, utf8 ? mail::lib::utf2shift(mail::to_cp932_forms(name)) : name,
         utf8 ? name : mail::lib::shift2utf(name), size});
  }
  bool lost = false;
  draft.subject_sjis = mail::user_line_to_sjis(subject, utf8, &lost);
  if (lost)
    std::fputs(
        "tegamix send: the subject holds a character that Shift_JIS cannot represent; "
        "it is sent as \"?\" or its nearest form\n",
        stderr);
  std::vector<std::size_t> lossy;
  draft.body_sjis = mail::body_to_sjis(raw_body, utf8, lossy);
  for (std::size_t number : lossy)
    std::fprintf(stderr,
                 "tegamix send: the body's line %zu holds a character that Shift_JIS cannot "
                 "represent; it is sent as \"?\" or its nearest form\n",
                 number);
  draft.date = mail::platform::rfc5322_date();
  draft.from = from;
  draft.to = to;
  draft.base64 = base64;
  draft.message_id = mail::make_message_id(from);
  draft.boundary = mail::make_boundary();

  // The library's progress: a status line on a terminal, or its window.
  if (!draft.attachments.empty()) show_upload_progress();
  const mail::Outcome outcome =
      mail::smtp_send({target.host, target.port, timeout}, {from, to},
                      mail::compose_message(draft), "tegamix send");
  if (outcome == mail::Outcome::done)
    std::fprintf(stderr, "tegamix send: sent to %zu recipient%s\n", to.size(),
                 to.size() == 1 ? "" : "s");
  return exit_status(outcome);
}

}  // namespace
}  // namespace cli
