// printer.h -- a message as decode and fetch print it.
#pragma once

#include <string>
#include <string_view>

#include "mail/core/diagnostics.h"
#include "mail/core/output.h"
#include "mail/core/read_progress.h"
#include "mail/text/terminal_text.h"

namespace mail {

struct PrintOptions {
  TerminalText terminal;               // what is printed in, and the names of files saved
  std::string save_dir;                // attachments are saved here when not empty
  bool structure = false;              // the machine-readable listing used by the tests
  Diagnostics* diagnostics = nullptr;  // warnings go here; none are told when null
};

struct PrintReport {
  int problems = 0;     // broken structure, unknown charsets or encodings
  bool failed = false;  // an attachment could not be saved
  int messages = 0;
  int saved = 0;
};

// Prints the message's usual header fields, its text parts and a line for
// each attachment, and saves attachments when asked. Warnings are told
// about `label`. `progress` is told how far the reading of `raw` has come.
void print_message(std::string_view raw, const std::string& label, const PrintOptions& options,
                   Output& out, PrintReport& report, const ReadProgress& progress = {});

}  // namespace mail
