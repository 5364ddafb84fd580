// header_field.h -- header fields as they go out: folded onto lines of at
// most 76 columns, and text that is not plain ASCII as RFC 2047 encoded words
// (B encoding), each word whole characters and at most 75 columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// Text for encoded words: Shift_JIS that goes out as ISO-2022-JP, or UTF-8.
struct WordText {
  enum class Charset { iso2022jp, utf8 };
  std::string bytes;
  Charset charset = Charset::utf8;
};

// One field, built token by token: each token after a space, on a new line
// (CR LF and a space) when it would pass column 76.
class FieldLines {
 public:
  explicit FieldLines(std::string_view name);  // "Subject"
  void add(std::string_view token);
  // Adds to the last token, without a space ("," after an address).
  void append(std::string_view text) { line_ += text; }
  // The columns a token may take after a space on the current line.
  std::size_t room() const;
  void new_line();
  // The field with its CR LF.
  std::string finish();

  static constexpr std::size_t limit = 76;

 private:
  std::string done_;  // the lines before, each with its CR LF
  std::string line_;
};

// Whether text may stand in a field as it is: printable ASCII and spaces,
// no "=?" that a reader would take for an encoded word, no word longer than
// a line may be.
bool plain_field_text(std::string_view text);

// Adds plain text, folding at its spaces (unfolding gives it back whole).
void add_plain(FieldLines& field, std::string_view text);

// Adds text as encoded words, each as long as the line allows.
void add_words(FieldLines& field, const WordText& text);

// The words alone, for the first taking at most `first` columns and each
// further one at most `later`.
std::vector<std::string> encoded_words(const WordText& text, std::size_t first, std::size_t later);

// An unstructured field (Subject, a field of the user's): plain text as it
// is, anything else as words.
std::string unstructured_field(std::string_view name, const WordText& text);

}  // namespace mail
