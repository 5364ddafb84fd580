/*
 * Walks a command's arguments one at a time. next() steps to an argument, and the command then
 * offers it to the readers (flag, value, operand and so on) until one marks it taken; a reader
 * that wants a value steps over that too. An error or --help sets stopped_ and a status, after
 * which the readers take nothing more and next() ends the loop. Option names are remembered as
 * they are asked about, which feeds the suggestion for a mistyped one.
 */
#include "options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exit_status.h"
#include "mail/core/output.h"
#include "option_suggestion.h"

namespace cli {

int print_text(const char* text) {
  std::fputs(text, stdout);
  // Text may sit in the buffer until the flush, so a full disk can show only here.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? exit_ok : exit_local;
}

Arguments::Arguments(const Command& command, int argc, char** argv)
    : command_(command), who_(std::string("tegamix ") + command.name), argc_(argc), argv_(argv) {}

void Arguments::stop(int status) {
  stopped_ = true;
  status_ = status;
}

bool Arguments::next() {
  if (stopped_) return false;
  // An argument that no reader took is reported on the next step, so none is passed over in
  // silence. That report stops the walk, hence the second look at stopped_.
  if (at_ >= 0 && !taken_) unknown();
  if (stopped_) return false;
  ++at_;
  taken_ = false;
  if (at_ >= argc_) return false;
  const char* a = argv_[at_];
  // Seen only where an option may stand: a --help that follows an option wanting a value has
  // already been stepped over as that value.
  if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
    stop(print_text(command_.usage));
    return false;
  }
  return true;
}

bool Arguments::is(const char* name) {
  // Noted before the comparison, match or not. An argument nobody knows has been offered to every
  // reader ahead of unknown() in the chain, so known_ is filled by the time it is searched.
  if (std::find(known_.begin(), known_.end(), name) == known_.end()) known_.push_back(name);
  return !taken_ && !stopped_ && at_ < argc_ && std::strcmp(argv_[at_], name) == 0;
}

bool Arguments::once(const char* name) {
  if (std::find(seen_.begin(), seen_.end(), name) != seen_.end()) {
    usage_error(std::string(name) + " is given twice");
    return false;
  }
  seen_.push_back(name);
  return true;
}

bool Arguments::flag(const char* name, bool& into) {
  if (!is(name)) return false;
  taken_ = true;
  // True is returned for a repeated option as well: the argument is used up, and the error shows
  // in stopped_.
  if (once(name)) into = true;
  return true;
}

bool Arguments::value(const char* name, std::string& into) {
  if (!is(name)) return false;
  taken_ = true;
  if (at_ + 1 >= argc_) {
    usage_error(std::string(name) + " wants a value");
    return true;
  }
  // The next argument is the value whatever it looks like, even with a leading dash.
  const char* v = argv_[++at_];
  if (once(name)) into = v;
  return true;
}

bool Arguments::values(const char* name, std::vector<std::string>& into) {
  if (!is(name)) return false;
  taken_ = true;
  if (at_ + 1 >= argc_) {
    usage_error(std::string(name) + " wants a value");
    return true;
  }
  // No once() here: this option may be repeated, and its values keep their order.
  into.emplace_back(argv_[++at_]);
  return true;
}

bool Arguments::number(const char* name, int& into, int low, int high) {
  std::string text;
  if (!value(name, text)) return false;
  // value() also answers true after an error of its own, and then there is no text to read.
  if (stopped_) return true;
  char* end = nullptr;
  const long n = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
  // The empty text is tested first because `end` is still null then. A rest after the digits, as
  // in "12x", is refused.
  if (text.empty() || *end != '\0' || n < low || n > high) {
    usage_error(std::string(name) + " is a number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not '" + text + "'");
    return true;
  }
  into = static_cast<int>(n);
  return true;
}

bool Arguments::choice(const char* name, int chosen, int& into) {
  if (!is(name)) return false;
  taken_ = true;
  // One memory serves all choice() options of a command, so they form a single group of which one
  // may be given, once.
  if (!choice_given_.empty()) {
    usage_error(choice_given_ == name ? std::string(name) + " is given twice"
                                      : choice_given_ + " and " + name + " exclude each other");
    return true;
  }
  choice_given_ = name;
  into = chosen;
  return true;
}

bool Arguments::attached(const char* prefix, std::string& into) {
  // The dots mark a prefix in known_; nearest_option() skips names that end in one.
  const std::string listed = std::string(prefix) + "...";
  if (std::find(known_.begin(), known_.end(), listed) == known_.end()) known_.push_back(listed);
  if (taken_ || stopped_ || at_ >= argc_) return false;
  const std::size_t n = std::strlen(prefix);
  // The prefix alone, with nothing attached, is left for another reader.
  if (std::strncmp(argv_[at_], prefix, n) != 0 || argv_[at_][n] == '\0') return false;
  taken_ = true;
  into = argv_[at_] + n;
  return true;
}

bool Arguments::operand(std::string& into) {
  if (taken_ || stopped_ || at_ >= argc_) return false;
  const char* a = argv_[at_];
  // A lone "-" passes as an operand; a dash with more after it is an option.
  if (a[0] == '-' && a[1] != '\0') return false;
  taken_ = true;
  if (!into.empty()) {
    usage_error(std::string("one more argument than wanted: ") + a);
    return true;
  }
  into = a;
  return true;
}

bool Arguments::operands(std::vector<std::string>& into) {
  if (taken_ || stopped_ || at_ >= argc_) return false;
  const char* a = argv_[at_];
  if (a[0] == '-' && a[1] != '\0') return false;
  taken_ = true;
  into.emplace_back(a);
  return true;
}

// Does not enter the name in known_, so a refused option is never suggested.
bool Arguments::refuse(const char* name, const char* why) {
  if (taken_ || stopped_ || at_ >= argc_ || std::strcmp(argv_[at_], name) != 0) return false;
  taken_ = true;
  usage_error(why);
  return true;
}

bool Arguments::unknown() {
  if (taken_ || stopped_ || at_ >= argc_) return false;
  taken_ = true;
  if (std::strcmp(argv_[at_], "--list-options") == 0) {
    // For the tests: every option this command asked about, one a line, so
    // that its usage text and the manual can be checked against them.
    std::string list;
    for (const std::string& k : known_) list += k + "\n";
    stop(print_text(list.c_str()));
    return true;
  }
  const std::string typed = argv_[at_];
  if (typed[0] != '-' || typed == "-") {
    usage_error("unexpected argument " + typed);
    return true;
  }
  const std::string meant = nearest_option(typed, known_);
  usage_error("unknown option " + typed + (meant.empty() ? "" : " (did you mean " + meant + "?)"));
  return true;
}

int Arguments::usage_error(const std::string& why) {
  // Only the first error is printed. The status is returned each time, so that a command can end
  // with `return args.usage_error(...)`.
  if (!stopped_) {
    // The reason and where the options are, not all of them: the usage is
    // one --help away and would bury the reason.
    mail::error_printf("%s: %s\nRun '%s --help' for its options.\n", who_.c_str(), why.c_str(),
                       who_.c_str());
    stop(exit_usage);
  }
  return exit_usage;
}

}  // namespace cli
