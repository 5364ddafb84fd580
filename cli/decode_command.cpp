// decode_command.cpp -- tegamix decode: messages, mbox files and Maildirs
// printed as text, attachments saved.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "mail/printer.h"
#include "mail/source.h"
#include "output.h"
#include "platform.h"

namespace cli {
namespace {

void usage(std::FILE* to) {
  std::fputs(
      "usage: tegamix decode [--save-dir DIR] [--utf8|--sjis] [MESSAGE|MBOX|MAILDIR]...\n"
      "\n"
      "Prints each message's Date, From, To, Cc and Subject, decoded, and its text\n"
      "parts, decoded by their transfer encoding and character set (ISO-2022-JP,\n"
      "UTF-8, Shift_JIS). Reads standard input when no file is given; a folder is\n"
      "read as a Maildir, a file that starts with \"From \" as an mbox.\n"
      "\n"
      "  --save-dir DIR  save attachments into DIR under their decoded names, made\n"
      "                  safe (never outside DIR, never over an existing file)\n"
      "  --utf8, --sjis  the terminal's text: UTF-8 (the default on Linux) or\n"
      "                  Shift_JIS, code page 932 (the default on Windows)\n"
      "\n"
      "exit status: 0 done; 1 usage; 2 a file could not be read, an attachment\n"
      "not saved or the output not written; 3 a message was broken or held text\n"
      "that could not be decoded (it is shown as far as it goes).\n",
      to);
}

}  // namespace

int decode_main(int argc, char** argv) {
  mail::PrintOptions options;
  options.utf8 = platform::terminal_is_utf8();
  std::vector<std::string> inputs;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "--save-dir" && i + 1 < argc) {
      options.save_dir = argv[++i];
    } else if (a == "--utf8") {
      options.utf8 = true;
    } else if (a == "--sjis") {
      options.utf8 = false;
    } else if (a == "--structure") {
      options.structure = true;  // for the tests: parts and texts in hex
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "tegamix decode: unknown option %s\n", a.c_str());
      usage(stderr);
      return 1;
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty()) inputs.push_back("-");
  if (!options.save_dir.empty() && !platform::is_directory(options.save_dir) &&
      !platform::make_directory(options.save_dir)) {
    std::fprintf(stderr, "tegamix decode: cannot create the folder %s\n", options.save_dir.c_str());
    return 2;
  }

  Output out;
  mail::PrintReport report;
  bool unreadable = false;
  for (const std::string& input : inputs) {
    std::string error;
    const bool ok = mail::for_each_message(
        input,
        [&](std::string_view raw, const std::string& label) {
          mail::print_message(raw, label, options, out, report);
        },
        error);
    if (!ok) {
      std::fprintf(stderr, "tegamix decode: %s\n", error.c_str());
      unreadable = true;
    }
  }
  if (!out.finish("tegamix decode")) return 2;
  if (unreadable || report.failed) return 2;
  return report.problems ? 3 : 0;
}

}  // namespace cli
