// header_text.h -- header values to UTF-8 text.
//
// Encoded words are found (their text holds no blank and no "?"; Q text
// has whole escapes) and transfer-decoded with the library, B text by
// bdecode and Q text by qdecode with "_" as a space; the bytes of adjacent
// words in one charset are joined before the charset conversion, so that a
// character split between two words stays whole, and the blanks between
// adjacent words go (RFC 2047); a word split by a fold is joined. 8-bit
// text outside the words is read in a charset the message names, as UTF-8,
// or as the Japanese charset it reads cleanly in, else shown as <XX>.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mime/mime.h"

namespace mail {

struct HeaderProblems {
  bool unknown = false;       // a word's charset that no converter knows (shown as ASCII)
  std::string guessed;        // 8-bit text read in this charset
  bool zero_bytes = false;    // zero bytes, which are shown
  std::size_t invalid = 0;    // bytes its charset does not hold, shown as replacements
  std::size_t unread = 0;     // ISO-2022 runs in a set the platform lacks, shown as they came
  std::size_t line_ends = 0;  // ISO-2022-JP line ends outside ASCII, which return to it
  std::size_t raw_bytes = 0;  // 8-bit bytes of no charset that reads them, shown as <XX>
  bool cp932 = false;         // some of it read through code page 932 (see TextCharset)
};

// An unfolded header value as UTF-8, not yet made safe for a terminal.
// `charsets` are those the message names elsewhere (its text parts'),
// tried for raw 8-bit text after the charsets of the field's own words.
std::string decode_header(std::string_view value, HeaderProblems* problems = nullptr,
                          const std::vector<std::string>* charsets = nullptr);

// A parameter value (RFC 2231, or quoted text holding encoded words).
std::string decode_param(const Param& p, HeaderProblems* problems = nullptr,
                         const std::vector<std::string>* charsets = nullptr);

}  // namespace mail
