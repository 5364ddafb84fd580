// connect_command.cpp -- `tegamix connect HOST:PORT [--member NAME] [--base64]
// [--timeout SECONDS]`: each line of standard input goes out through sendjis
// (or sendjis64) followed by CR LF, and every line that comes back is printed
// through the chosen receive function, until the server closes the
// connection or the timeout passes in silence.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "command.h"
#include "exit_status.h"
#include "host_lookup.h"
#include "host_port.h"
#include "mail/core/output.h"
#include "mail/net/socket_io.h"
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
    "                 default 60) pass in silence; a line must come whole\n"
    "                 within twice SECONDS of the wait for it.\n"
    "                 exit status: 0 the server closed; 1 usage; 3 unknown host,\n"
    "                 connection refused or no route; 6 no line in time (silence,\n"
    "                 or a line that did not come whole in time), the connection\n"
    "                 failed, or a line longer than the receive functions take\n"
    "                 (4000 bytes).\n";

int run(int argc, char** argv);

// A receive call of the library goes on as long as bytes keep coming, each
// within the timeout: a watch ends the command when one line takes longer
// than its deadline.
class LineDeadline {
 public:
  explicit LineDeadline(std::chrono::milliseconds limit) : limit_(limit) {
    std::thread([this] { watch(); }).detach();
  }
  void begin() { started_.store(now_ms()); }
  void end() { started_.store(-1); }

 private:
  static long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void watch() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const long long since = started_.load();
      if (since >= 0 && now_ms() - since > limit_.count()) {
        std::fflush(stdout);
        mail::error_printf(
            "tegamix connect: no whole line within %lld seconds: the server sends too "
            "slowly\n",
            static_cast<long long>(limit_.count() / 1000));
        std::_Exit(exit_broken);
      }
    }
  }
  std::chrono::milliseconds limit_;
  std::atomic<long long> started_{-1};
};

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
  int deadline_ms = 0;
  Arguments args(connect_command, argc, argv);
  while (args.next())
    args.flag("--base64", base64) || args.value("--member", member_name) ||
        args.number("--timeout", seconds, 30, 300) ||
        args.number("--deadline-ms", deadline_ms, 1, 600000) ||  // for the tests: a short deadline
        args.operand(target) || args.unknown();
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
      mail::error_printf("tegamix connect: unknown host %s\n", host.c_str());
      return exit_no_connection;
    }
    mail::error_printf("tegamix connect: %s refused the connection (or could not be reached)\n",
                       target.c_str());
    return exit_no_connection;
  }
  // Standard input is sent from a thread of its own, so that replies are
  // printed as they come; it ends with the program.
  std::thread(send_lines, sock, base64).detach();

  LineDeadline deadline(deadline_ms ? std::chrono::milliseconds(deadline_ms)
                                    : std::chrono::milliseconds(2000LL * seconds));
  int status = exit_ok;
  for (;;) {
    std::string buffer(4096, 'x');  // the capacity: longer than any line
    const auto start = std::chrono::steady_clock::now();
    deadline.begin();
    const int r = member->receive(sock, buffer.data());
    deadline.end();
    if (r < 0) {
      // No line: silence, the server's close, a failure, or a line longer
      // than the library's 4000 bytes (whose rest is still waiting).
      if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds)) {
        mail::error_printf("tegamix connect: no line for %d seconds\n", seconds);
        status = exit_broken;
        break;
      }
      switch (mail::platform::peek(sock)) {
        case mail::platform::Waiting::data:
          mail::error_printf(
              "tegamix connect: the server sent a line longer than the 4000 bytes the "
              "receive functions take\n");
          status = exit_broken;
          break;
        case mail::platform::Waiting::failed:
          mail::error_printf("tegamix connect: the connection failed: %s\n",
                             mail::platform::socket_error().c_str());
          status = exit_broken;
          break;
        case mail::platform::Waiting::closed:
        case mail::platform::Waiting::nothing:
          break;  // the server closed the connection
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
