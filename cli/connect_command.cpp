// connect_command.cpp -- `tegamix connect HOST:PORT [--member NAME] [--base64]
// [--timeout SECONDS]`: each line of standard input goes out through sendjis
// (or sendjis64) followed by CR LF, and every line that comes back is printed
// through the chosen receive function, until the server closes the
// connection or the timeout passes in silence.
#include "connect_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host_lookup.h"
#include "target_arguments.h"
#include "tegamix.h"

const char connect_usage[] =
    "  tegamix connect HOST:PORT [--member NAME] [--base64] [--timeout SECONDS]\n"
    "                 talks to a server by hand: each line of standard input is\n"
    "                 sent converted to ISO-2022-JP (--base64: and base64-encoded)\n"
    "                 with CR LF; each line received is printed through the\n"
    "                 receive function NAME (default recvsockoneline: as\n"
    "                 received), until the server closes or SECONDS (30 to 300,\n"
    "                 default 60) pass in silence.\n"
    "                 exit status: 0 the server closed; 1 usage; 3 unknown host;\n"
    "                 4 connection refused; 5 timeout.\n";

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

int usage_error(const char* what) {
  std::fprintf(stderr, "tegamix connect: %s\nusage:\n%s", what, connect_usage);
  return 1;
}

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

}  // namespace

int connect_command(int argc, char** argv) {
  const char* target = nullptr;
  const Member* member = &members[0];
  bool base64 = false;
  int seconds = 60;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--base64") == 0) {
      base64 = true;
    } else if (std::strcmp(a, "--member") == 0 && i + 1 < argc) {
      const char* name = argv[++i];
      member = nullptr;
      for (const Member& m : members)
        if (std::strcmp(m.name, name) == 0) member = &m;
      if (!member) return usage_error("unknown receive function");
    } else if (std::strcmp(a, "--timeout") == 0 && i + 1 < argc) {
      if (!read_timeout(argv[++i], seconds)) return usage_error("the timeout is 30 to 300 seconds");
    } else if (a[0] != '-' && !target) {
      target = a;
    } else {
      return usage_error("unknown argument");
    }
  }
  if (!target) return usage_error("HOST:PORT is missing");
  std::string host;
  int port = 0;
  if (!read_host_port(target, host, port))
    return usage_error("HOST:PORT wanted, the port from 1 to 65535");

  const int sock = opensock(host.c_str(), port, seconds);
  if (sock < 0) {
    if (!host_resolves(host.c_str())) {
      std::fprintf(stderr, "tegamix connect: unknown host %s\n", host.c_str());
      return 3;
    }
    std::fprintf(stderr, "tegamix connect: %s refused the connection (or could not be reached)\n",
                 target);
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
