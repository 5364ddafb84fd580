/*
 * Turns --utf8 or --sjis, or the terminal's own charset when neither is given, into the charsets
 * for text and arguments.
 */
#include "terminal_options.h"

#include "mail/core/platform.h"

namespace cli {

bool TerminalOptions::take(Arguments& args) {
  return args.choice("--utf8", 1, utf8) || args.choice("--sjis", 0, utf8);
}

mail::TerminalText TerminalOptions::settle() const {
  const mail::UserCharset system =
      mail::platform::terminal_is_utf8() ? mail::UserCharset::utf8 : mail::UserCharset::cp932;
  mail::TerminalText t;
  t.text = utf8 < 0 ? system : utf8 == 1 ? mail::UserCharset::utf8 : mail::UserCharset::cp932;
  // Wide arguments count as UTF-8 whatever the option says.
  t.arguments = mail::platform::wide_arguments() ? mail::UserCharset::utf8 : t.text;
  return t;
}

}  // namespace cli
