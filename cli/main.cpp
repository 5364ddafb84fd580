// main.cpp -- the tegamix command: the table of commands and the help.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "exit_status.h"
#include "mail/core/output.h"
#include "mail/core/platform.h"
#include "options.h"

namespace {

// The order here is the order of the synopses in the usage text. A command has to be listed to be
// found by main().
const cli::Command* const commands[] = {
    &cli::decode_command, &cli::send_command,    &cli::sendmail_command,
    &cli::fetch_command,  &cli::folders_command, &cli::connect_command,
    &cli::upload_command, &cli::save_command,    &cli::queue_command,
};

std::string filter_lines;
// Gathers the lines in filter_lines, as the callback has no parameter for a place to put them. A
// line is cut at 159 characters, and a cut one would lose its newline too.
void add_filter(const char* name, const char* what) {
  char line[160];
  std::snprintf(line, sizeof line, "  %-14s %s\n", name, what);
  filter_lines += line;
}

std::string usage(bool full) {
  std::string text =
      "usage: tegamix COMMAND [ARGUMENTS]\n       tegamix --help | --version\n\ncommands:\n";
  for (const cli::Command* c : commands) text += c->synopsis;
  text +=
      "\n"
      "filters: tegamix FUNCTION [FILE]... runs one library function over the\n"
      "files (standard input when none is given) as one text and writes the\n"
      "result to standard output, byte for byte; Shift_JIS on the library's side.\n";
  if (full) {
    cli::list_filters(add_filter);
    text += filter_lines;
  } else {
    text += "  (tegamix --help lists them)\n";
  }
  text +=
      "\n"
      "Run tegamix COMMAND --help for the options of a command.\n"
      "exit status: 0 done; 1 usage; 2 input or output failed; 3 and up: see the command's help.\n";
  return text;
}

}  // namespace

int main(int argc_given, char** argv_given) {
  // Comes before any reading or writing, because Windows would otherwise translate line ends and
  // the filters promise their result byte for byte.
  mail::platform::use_binary_stdio();
  // From here on every argument is UTF-8, on every platform.
  std::vector<std::string> arguments = mail::platform::arguments(argc_given, argv_given);
  std::vector<char*> pointers;
  // The pointers lead into the strings of `arguments`, which must therefore stay unchanged and
  // alive as long as argv is used. The closing null matches what main() is given.
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  char** const argv = pointers.data();
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return cli::print_text(usage(true).c_str());
  // Counts only when it stands alone, unlike --help, which wins whatever follows it.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
    return cli::print_text("tegamix " TEGAMIX_VERSION "\n");
  if (argc < 2) {
    std::fputs(usage(false).c_str(), stderr);
    return cli::exit_usage;
  }
  // A command gets what follows its name: for "tegamix folders --subscribed" run() sees argc 1 and
  // "--subscribed" as argv[0]. Commands are tried before filters, so a command's name hides a
  // filter of the same name.
  for (const cli::Command* c : commands)
    if (std::strcmp(argv[1], c->name) == 0) return c->run(argc - 2, argv + 2);
  const int status = cli::filter_main(argv[1], argc - 2, argv + 2);
  // A negative status means that no filter has this name; anything else is the filter's own exit
  // status.
  if (status >= 0) return status;
  mail::error_printf("tegamix: unknown function '%s' (see tegamix --help)\n", argv[1]);
  return cli::exit_usage;
}
