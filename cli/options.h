// options.h -- the one reading of a command's arguments. A command asks, for
// each argument in turn, whether it is each of its options:
//
//   Arguments args(send_command, argc, argv);
//   while (args.next())
//     args.value("--smtp", server) || args.values("--to", to) || ... || args.unknown();
//   if (args.stopped()) return args.status();
//
// It answers --help itself, refuses an option given twice and options that
// exclude each other, checks numbers against their range, and reports every
// error the same way, with the command's usage.
#pragma once

#include <string>
#include <vector>

#include "command.h"

namespace cli {

class Arguments {
 public:
  Arguments(const Command& command, int argc, char** argv);

  // Moves to the next argument; false when there are no more or reading has
  // stopped (help was asked for, or an error was reported).
  bool next();

  // Each takes the current argument when it is that option (with its value)
  // and returns true; false when it is not.
  bool flag(const char* name, bool& into);
  bool value(const char* name, std::string& into);
  bool values(const char* name, std::vector<std::string>& into);  // may be repeated
  bool number(const char* name, int& into, int low, int high);
  // One of several flags that exclude each other (--utf8 | --sjis): `into`
  // takes `chosen`; another of the group given too is an error.
  bool choice(const char* name, int chosen, int& into);
  // An option with its value joined to it, as sendmail's are ("-oi",
  // "-fuser@example.jp"): the current argument when it starts with `prefix`
  // and goes on; `into` gets the rest.
  bool attached(const char* prefix, std::string& into);
  // A plain argument (not an option; "-" is one).
  bool operand(std::string& into);  // at most one
  bool operands(std::vector<std::string>& into);
  // An option the command refuses for a reason it gives (--password).
  bool refuse(const char* name, const char* why);
  // The current argument is none of the command's: reports it.
  bool unknown();

  // A usage error the command found itself (a missing option); returns the
  // usage exit status.
  int usage_error(const std::string& why);

  bool stopped() const { return stopped_; }
  int status() const { return status_; }
  const char* who() const { return who_.c_str(); }

 private:
  bool is(const char* name);
  bool once(const char* name);
  void stop(int status);

  const Command& command_;
  std::string who_;
  int argc_;
  char** argv_;
  int at_ = -1;
  bool taken_ = false;
  bool stopped_ = false;
  int status_ = 0;
  std::vector<std::string> seen_;   // options given, to refuse repeats
  std::vector<std::string> known_;  // options asked about, for --list-options
  std::string choice_given_;        // the flag of a choice group given
};

// Prints a text to standard output; the exit status: 0, or 2 when standard
// output failed.
int print_text(const char* text);

}  // namespace cli
