// body_text.h -- the text of a part, decoded to Shift_JIS by its transfer
// encoding and charset through the library's string decoders.
#pragma once

#include <string>

#include "mail/mime.h"

namespace mail {

struct TextProblems {
  bool unknown_charset = false;
  bool unknown_encoding = false;
  bool nul_bytes = false;
};

// Every line end becomes CR LF first: the decoders take only "=" CR LF as a
// quoted-printable soft break, and messages stored on Unix end lines in LF.
std::string decode_text(const Part& part, TextProblems& problems);

// CR LF (and lone CR) to LF, for the terminal.
std::string to_lf(std::string_view text);
// Every line end to CR LF.
std::string to_crlf(std::string_view text);

}  // namespace mail
