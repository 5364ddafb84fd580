// header_text.h -- header values to UTF-8 text.
//
// Encoded words are found (their text holds no blank and no "?"; Q text
// has whole escapes) and transfer-decoded with the library, B text by
// bdecode and Q text by qdecode with "_" as a space; the bytes of adjacent
// words in one charset are joined before the charset conversion, so that a
// character split between two words stays whole, and the blanks between
// adjacent words go (RFC 2047). 8-bit text outside the words is read as
// UTF-8 when it is valid UTF-8, as ISO-2022-JP when it holds ESC, else as
// the Japanese charset it decodes cleanly in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mail/mime/mime.h"

namespace mail {

struct HeaderProblems {
  bool unknown = false;     // a word's charset that no converter knows (shown as ASCII)
  std::string guessed;      // 8-bit text read in this charset
  bool zero_bytes = false;  // zero bytes, which are shown
  std::size_t invalid = 0;  // bytes its charset does not hold, shown as replacements
  std::size_t unread = 0;   // ISO-2022 runs in a set the platform lacks, shown as they came
};

// An unfolded header value as UTF-8, not yet made safe for a terminal.
std::string decode_header(std::string_view value, HeaderProblems* problems = nullptr);

// A parameter value (RFC 2231, or quoted text holding encoded words).
std::string decode_param(const Param& p, HeaderProblems* problems = nullptr);

}  // namespace mail
