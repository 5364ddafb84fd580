// decode_command.cpp -- tegamix decode: messages, mbox files and Maildirs
// printed as text, attachments saved.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "exit_status.h"
#include "mail/mime/printer.h"
#include "mail/store/source.h"
#include "options.h"
#include "stderr_diagnostics.h"
#include "terminal_options.h"
#include "mail/core/output.h"
#include "mail/store/folder.h"
#include "mail/core/platform.h"

namespace cli {
namespace {

// Turns the arguments into print options, then feeds each input's messages one by one to the
// printer, which writes to a single shared output. Problems are gathered in the report and the
// unreadable flag while the work goes on, and become one exit status at the end. The save folder
// is checked before any input is read.
const char usage[] =
    "usage: tegamix decode [--save-dir DIR] [--utf8|--sjis] [MESSAGE|MBOX|MAILDIR]...\n"
    "\n"
    "Prints each message's Date, From, To, Cc and Subject, decoded, and its text\n"
    "parts, decoded by their transfer encoding and character set (ISO-2022-JP,\n"
    "UTF-8, Shift_JIS and every other one the system converts), control\n"
    "characters shown as ^X. Reads standard input when no file is given; a folder\n"
    "is read as a Maildir, a file that starts with \"From \" as an mbox.\n"
    "\n"
    "  --save-dir DIR  save attachments into DIR under their decoded names, made\n"
    "                  safe (never outside DIR, never over an existing file)\n"
    "  --utf8, --sjis  the terminal's text: UTF-8 (the default on Linux) or\n"
    "                  Shift_JIS, code page 932 (the default on Windows)\n"
    "\n"
    "exit status: 0 done; 1 usage; 2 a file could not be read, an attachment\n"
    "not saved or the output not written; 8 a message was broken or held text\n"
    "that could not be decoded (it is shown as far as it goes).\n";

// Declared ahead because the two need each other: the command's table entry points to run, and run
// hands that entry to Arguments.
int run(int argc, char** argv);

}  // namespace

const Command decode_command = {
    "decode", "  tegamix decode [--save-dir DIR] [--utf8|--sjis] [MESSAGE|MBOX|MAILDIR]...\n",
    usage, run};

namespace {

int run(int argc, char** argv) {
  mail::PrintOptions options;
  TerminalOptions terminal;
  std::vector<std::string> inputs;
  Arguments args(decode_command, argc, argv);
  // The || chain stops at the first taker, so unknown() must stay last: it sees only what the
  // others declined.
  while (args.next())
    args.value("--save-dir", options.save_dir) || terminal.take(args) ||
        args.flag("--structure", options.structure) ||  // for the tests: parts and texts in hex
        args.operands(inputs) || args.unknown();
  if (args.stopped()) return args.status();
  // Settled only after the loop, when all terminal options have been seen, whatever their order.
  options.terminal = terminal.settle();
  if (inputs.empty()) inputs.push_back("-");
  // Opening the folder now makes a bad DIR end the command before anything is printed, not at the
  // first attachment.
  if (!options.save_dir.empty()) {
    mail::platform::Folder folder;
    std::string error;
    if (!folder.open(options.save_dir, true, mail::platform::Access::umask, error)) {
      mail::error_printf("tegamix decode: %s\n", error.c_str());
      return exit_local;
    }
  }

  mail::Output out;
  // This comes after settle(), so on a console it overrides even --sjis; the chosen charset holds
  // for output that goes elsewhere.
  if (out.console())
    options.terminal.text = mail::UserCharset::utf8;  // a console shows every character
  StderrDiagnostics diagnostics("tegamix decode");
  // The options keep only a pointer, so diagnostics must live until the last message is printed.
  options.diagnostics = &diagnostics;
  mail::PrintReport report;
  bool unreadable = false;
  for (const std::string& input : inputs) {
    std::string error;
    const bool ok = mail::for_each_message(
        input,
        [&](std::string_view raw, const std::string& label, const mail::ReadProgress& progress) {
          mail::print_message(raw, label, options, out, report, progress);
        },
        error);
    // One unreadable input does not stop the rest; it is remembered for the exit status.
    if (!ok) {
      mail::error_line("tegamix decode: " + error);
      unreadable = true;
    }
  }
  // Finished before the status is chosen, since a failed write outranks what the messages held.
  if (!finish_output(out, "tegamix decode")) return exit_local;
  // Local failures come first: one missing file and one broken message together give 2, not 8.
  if (unreadable || report.failed) return exit_local;
  return report.problems ? exit_broken_message : exit_ok;
}

}  // namespace
}  // namespace cli
