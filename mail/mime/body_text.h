// body_text.h -- the text of a part as UTF-8: its transfer encoding undone
// by the library's decoders (every byte kept, zero bytes included), then
// its charset converted.
#pragma once

#include <cstddef>
#include <string>

#include "mail/mime/mime.h"

namespace mail {

struct TextProblems {
  bool unknown_charset = false;   // no converter knows it: the text is empty
  bool unknown_encoding = false;  // shown as it is
  bool zero_bytes = false;        // shown as ^@
  std::string guessed;            // read in this charset, not the label's
  std::size_t invalid = 0;        // bytes the charset does not hold, shown as U+FFFD
  std::size_t unread = 0;         // ISO-2022 runs in a set the platform lacks, as they came
  bool ascii_shown = false;       // an unknown charset, but the text is 7-bit: shown
  std::size_t line_ends = 0;      // ISO-2022-JP lines that ended outside ASCII
  bool cp932 = false;             // read through code page 932 (see TextCharset)
};

// The part's content bytes: base64, quoted-printable and uuencode undone;
// `progress` told how far the reading of a base64 body has come.
std::string content_bytes(const Part& part, bool* unknown_encoding = nullptr,
                          const ReadProgress& progress = {});

// The text of a text part, line ends as they came.
std::string decode_text(const Part& part, TextProblems& problems,
                        const ReadProgress& progress = {});

// CR LF (and lone CR) to LF, for the terminal.
std::string to_lf(std::string_view text);
// Every line end to CR LF.
std::string to_crlf(std::string_view text);

}  // namespace mail
