// connect_command.cpp -- `tegamix connect HOST:PORT [--member NAME] [--base64]
// [--timeout SECONDS]`: each line of standard input goes out through sendjis
// (or sendjis64) followed by CR LF, and every line that comes back is printed
// through the chosen receive function, until the server closes the
// connection or the timeout passes in silence.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "command.h"
#include "host_lookup.h"
#include "host_port.h"
#include "options.h"
#include "tegamix.h"

namespace cli {
namespace {

const char usage[] =
    "usage: tegamix connect HOST:PORT [--member NAME] [--base64] [--timeout SECONDS]\n"
    "\n"
    "                 talks to a server by hand: each line of standard input is\n"
    "                 sent converted to ISO-2022-JP (--base64: and base64-encoded)\n"
    "                 with CR LF; each line received is printed through the\n"
    "                 receive function NAME (default recvsockoneline: as\n"
    "                 received), until the server closes or SECONDS (30 to 300,\n"
    "                 default 60) pass in silence.\n"
    "                 exit status: 0 the server closed; 1 usage; 3 unknown host;\n"
    "                 4 connection refused; 5 timeout.\n";

int run(int argc, char** argv);

}  // namespace

const Command connect_command = {
    "connect",
    "  tegamix connect HOST:PORT [--member NAME] [--base64] [--timeout SECONDS]\n"
    "                 talks to a server by hand, each line through the library\n",
    usage, run};

namespace {

struct Member {
  const char* name;
  int (*receive)(int, char*);
};
const Member members[] = {
    {"recvsockoneline", recvsockoneline}, {"recvjisheader", recvjisheader},
    {"recvjisoneline", recvjisoneline},   {"recvjisquoted", recvjisquoted},
    {"recvutfquoted", recvutfquoted},     {"recvutfbase64", recvutfbase64},
    {"recvutf8bit", recvutf8bit},
};

// Sends each line of standard input, its line end replaced by CR LF.
void send_lines(int sock, bool base64) {
  std::string line;
  for (int c; (c = std::fgetc(stdin)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (base64) {
      if (sendjis64(sock, line.c_str()) < 0 || sendjis(sock, "\r\n") < 0) return;
    } else {
      line += "\r\n";
      if (sendjis(sock, line.c_str()) < 0) return;
    }
    line.clear();
  }
}

int run(int argc, char** argv) {
  std::string target, member_name;
  bool base64 = false;
  int seconds = 60;
  Arguments args(connect_command, argc, argv);
  while (args.next())
    args.flag("--base64", base64) || args.value("--member", member_name) ||
        args.number("--timeout", seconds, 30, 300) || args.operand(target) || args.unknown();
  if (args.stopped()) return args.status();
  const Member* member = &members[0];
  if (!member_name.empty()) {
    member = nullptr;
    for (const Member& m : members)
      if (member_name == m.name) member = &m;
    if (!member) return args.usage_error("unknown receive function " + member_name);
  }
  if (target.empty()) return args.usage_error("HOST:PORT is missing");
  HostPort where;
  std::string why;
  if (!read_host_port(target, 0, where, why)) return args.usage_error(why);
  const std::string& host = where.host;
  const int port = where.port;

  const int sock = opensock(host.c_str(), port, seconds);
  if (sock < 0) {
    if (!host_resolves(host.c_str())) {
      std::fprintf(stderr, "tegamix connect: unknown host %s\n", host.c_str());
      return 3;
    }
    std::fprintf(stderr, "tegamix connect: %s refused the connection (or could not be reached)\n",
                 target.c_str());
    return 4;
  }
  // Standard input is sent from a thread of its own, so that replies are
  // printed as they come; it ends with the program.
  std::thread(send_lines, sock, base64).detach();

  int status = 0;
  for (;;) {
    std::string buffer(4096, 'x');  // the capacity: longer than any line
    const auto start = std::chrono::steady_clock::now();
    const int r = member->receive(sock, buffer.data());
    if (r < 0) {
      if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds)) {
        std::fprintf(stderr, "tegamix connect: no line for %d seconds\n", seconds);
        status = 5;
      }
      break;
    }
    const std::size_t length = std::strlen(buffer.c_str());
    std::fwrite(buffer.data(), 1, length, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  std::fflush(stdout);
  // The sending thread may still wait on standard input: end here.
  std::_Exit(status);
}

}  // namespace
}  // namespace cli
