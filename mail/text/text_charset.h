// text_charset.h -- bytes in a message's charset to UTF-8, the one form
// that decoded text takes inside the mail layer.
//
// ISO-2022-JP and Shift_JIS go through the library; UTF-8 is passed on as
// it is; every other charset goes through the platform's converter. 8-bit
// bytes under a label that cannot hold them (US-ASCII, ISO-2022-JP, or no
// label) are read as the Japanese charset they decode cleanly in; 7-bit
// ISO-2022-JP is recognised by its escapes under such labels too. Text that
// is all 7-bit is shown whatever its label.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mail {

struct TextCharset {
  std::string utf8;
  bool unknown = false;       // no converter knows the charset: utf8 is empty
  std::string guessed;        // the charset the bytes were read in, when not the label's
  std::size_t invalid = 0;    // bytes that the charset does not hold (shown as U+FFFD)
  std::size_t unread = 0;     // ISO-2022 runs in a set the platform lacks, kept as they came
  std::size_t line_ends = 0;  // ISO-2022-JP lines that ended outside ASCII
  bool ascii_shown = false;   // no converter knows the label; the text is 7-bit and shown
  // Read through code page 932 (Shift_JIS, ISO-2022-JP, EUC-JP): its
  // private-use characters are the user-defined codes, phone pictograms.
  bool cp932 = false;
};

// `label` is the charset parameter as written (empty when none).
TextCharset text_to_utf8(std::string_view bytes, std::string_view label);

// UTF-8 with every byte that starts no character replaced by U+FFFD.
std::string repaired_utf8(std::string_view s, std::size_t* invalid = nullptr);

}  // namespace mail
