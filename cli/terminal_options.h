// terminal_options.h -- --utf8 and --sjis, and the one place where the
// command decides the charsets on the user's side: the terminal's text
// (the system's unless an option says otherwise; a Windows console takes
// characters, and gets UTF-8 whatever is asked) and the command line's.
#pragma once

#include "mail/text/terminal_text.h"
#include "options.h"

namespace cli {

struct TerminalOptions {
  int utf8 = -1;  // 1 --utf8, 0 --sjis, -1 neither

  // Takes the current argument when it is --utf8 or --sjis.
  bool take(Arguments& args);
  // The setting the commands pass down.
  mail::TerminalText settle() const;
};

}  // namespace cli
