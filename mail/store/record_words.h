// record_words.h -- the lines of the records of what was stored (the UID
// record and journal of a Maildir, those of an mbox or a command): words
// separated by spaces, each key, UID and name one word, with bytes outside
// "!".."~", and "%", written as %XX.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mail::record {

std::string escape(std::string_view text);
// False when `word` holds a % that starts no %XX.
bool unescape(std::string_view word, std::string& out);
// The words of one line, split at spaces.
std::vector<std::string_view> words(std::string_view line);

// Each whole line of a file's text (a last line without its LF was cut
// short by a stop and does not count).
template <typename F>
void each_line(const std::string& text, F&& f) {
  std::size_t at = 0;
  for (std::size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
    f(std::string_view(text).substr(at, lf - at));
}

}  // namespace mail::record
