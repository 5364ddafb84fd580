// printer.h -- a message as decode and fetch print it.
#pragma once

#include <string>
#include <string_view>

#include "mail/core/diagnostics.h"
#include "mail/core/output.h"

namespace mail {

struct PrintOptions {
  bool utf8 = true;        // terminal text in UTF-8, else Shift_JIS (code page 932)
  std::string save_dir;    // attachments are saved here when not empty
  bool structure = false;  // the machine-readable listing used by the tests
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
// about `label`.
void print_message(std::string_view raw, const std::string& label, const PrintOptions& options,
                   Output& out, PrintReport& report);

}  // namespace mail
