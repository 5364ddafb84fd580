// main.cpp -- the tegamix command: a table of subcommands and the help.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "connect_command.h"
#include "platform.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* help;  // its lines in the list of commands
};

// One line per subcommand; each lives in <name>_command.cpp.
const Command commands[] = {
    {"decode", cli::decode_main,
     "  tegamix decode [--save-dir DIR] [--utf8|--sjis] [MESSAGE|MBOX|MAILDIR]...\n"},
    {"send", cli::send_main,
     "  tegamix send --smtp HOST:PORT --from ADDR --to ADDR... --subject TEXT\n"
     "               [--body FILE] [--attach FILE]... [--base64]\n"},
    {"fetch", cli::fetch_main,
     "  tegamix fetch --pop3 HOST:PORT --user NAME [--password-file FILE]\n"
     "                [--maildir DIR] [--delete]\n"},
    {"connect", connect_command, connect_usage},
};

void print_filter(const char* name, const char* what) {
  std::fprintf(stdout, "  %-14s %s\n", name, what);
}

void usage(std::FILE* to) {
  std::fputs("usage: tegamix COMMAND [ARGUMENTS]\n       tegamix --help | --version\n\ncommands:\n",
             to);
  for (const Command& c : commands) std::fputs(c.help, to);
  std::fputs(
      "\n"
      "filters: tegamix FUNCTION [FILE]... runs one library function over the\n"
      "files (standard input when none is given) as one text and writes the\n"
      "result to standard output, byte for byte; Shift_JIS on the library's side.\n",
      to);
  if (to == stdout) {
    cli::list_filters(print_filter);
  } else {
    std::fputs("  (tegamix --help lists them)\n", to);
  }
  std::fputs(
      "\n"
      "Run tegamix COMMAND --help for the options of a mail command.\n"
      "exit status: 0 done; 1 usage; 2 input or output failed; 3 and up: see the command's help.\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  cli::platform::use_binary_stdio();
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("tegamix " TEGAMIX_VERSION);
    return 0;
  }
  if (argc < 2) {
    usage(stderr);
    return 1;
  }
  for (const Command& c : commands)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  const int status = cli::filter_main(argv[1], argc - 2, argv + 2);
  if (status >= 0) return status;
  std::fprintf(stderr, "tegamix: unknown function '%s' (see tegamix --help)\n", argv[1]);
  return 1;
}
