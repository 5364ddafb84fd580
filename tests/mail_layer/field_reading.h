// field_reading.h -- reading back what the composer wrote, for the tests:
// lines, unfolding, and RFC 2047 words decoded to UTF-8 through the
// library's own decoders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/core/library.h"

namespace mail::testing {

// The lines of CR LF text, line ends dropped; a missing last CR LF shows as
// a last line that is not empty.
inline std::vector<std::string> crlf_lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      break;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// A field with its folds removed and its CR LF dropped.
inline std::string unfolded(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field.compare(i, 2, "\r\n") == 0) {
      ++i;
      continue;
    }
    out += field[i];
  }
  return out;
}

inline std::string word_to_utf8(std::string_view charset, std::string_view base64) {
  const std::string bytes = lib::bdecode(base64);
  if (charset == "ISO-2022-JP") return lib::shift2utf(lib::jis2shift(bytes));
  return bytes;
}

// The value of an unfolded field (after "Name:" and one space) with its
// encoded words decoded, the spaces between two words dropped.
inline std::string decoded_value(std::string_view value) {
  std::string out, pending_space;
  bool after_word = false;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] == ' ') {
      pending_space += ' ';
      ++i;
      continue;
    }
    std::size_t end = value.find(' ', i);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view token = value.substr(i, end - i);
    const bool word =
        token.size() > 4 && token.substr(0, 2) == "=?" && token.substr(token.size() - 2) == "?=";
    if (!(word && after_word)) out += pending_space;
    pending_space.clear();
    if (word) {
      const std::string_view inner = token.substr(2, token.size() - 4);
      const std::size_t q1 = inner.find('?');
      const std::size_t q2 = inner.find('?', q1 + 1);
      out += word_to_utf8(inner.substr(0, q1), inner.substr(q2 + 1));
    } else {
      out += token;
    }
    after_word = word;
    i = end;
  }
  return out + pending_space;
}

// The encoded words of a text, each as it stands.
inline std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t p = text.find("=?"); p != std::string_view::npos; p = text.find("=?", p)) {
    const std::size_t q1 = text.find('?', p + 2);
    const std::size_t q2 = text.find('?', q1 + 1);
    const std::size_t end = text.find("?=", q2 + 1);
    out.emplace_back(text.substr(p, end + 2 - p));
    p = end + 2;
  }
  return out;
}

}  // namespace mail::testing
