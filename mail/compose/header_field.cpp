#include "mail/compose/header_field.h"

#include "mail/core/library.h"

namespace mail {
namespace {

unsigned char at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The characters of the text, each kept whole in one word: UTF-8 sequences,
// or Shift_JIS characters with a half-width katakana kept with the sound
// mark after it (the ISO-2022-JP encoder folds the two into one).
std::vector<std::string_view> characters(const WordText& t) {
  const std::string_view s = t.bytes;
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = at(s, i);
    std::size_t n = 1;
    if (t.charset == WordText::Charset::utf8) {
      while (i + n < s.size() && (at(s, i + n) & 0xC0) == 0x80) ++n;
    } else if (((c >= 0x81 && c <= 0x9F) || c >= 0xE0) && i + 1 < s.size()) {
      n = 2;
    } else if (c >= 0xA1 && c <= 0xDF && i + 1 < s.size() &&
               (at(s, i + 1) == 0xDE || at(s, i + 1) == 0xDF)) {
      n = 2;
    }
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string_view prefix(WordText::Charset c) {
  return c == WordText::Charset::utf8 ? "=?UTF-8?B?" : "=?ISO-2022-JP?B?";
}

// The bytes that the word carries for the piece.
std::string payload(const WordText& t, std::string_view piece) {
  return t.charset == WordText::Charset::utf8 ? std::string(piece) : lib::shift2jis(piece);
}

std::size_t word_length(WordText::Charset c, std::size_t bytes) {
  return prefix(c).size() + (bytes + 2) / 3 * 4 + 2;
}

std::string word(const WordText& t, std::string_view piece) {
  std::string b64;
  for (char c : lib::bencode(payload(t, piece)))
    if (c != '\r' && c != '\n') b64 += c;
  return std::string(prefix(t.charset)) + b64 + "?=";
}

// Takes from `chars` (starting at `next`) the longest run whose word fits in
// `columns`, at least one character.
std::string take_word(const WordText& t, const std::vector<std::string_view>& chars,
                      std::size_t& next, std::size_t columns) {
  std::string piece(chars[next++]);
  while (next < chars.size()) {
    std::string longer = piece + std::string(chars[next]);
    if (word_length(t.charset, payload(t, longer).size()) > columns) break;
    piece = std::move(longer);
    ++next;
  }
  return word(t, piece);
}

// The narrowest room worth starting a word in: a few characters' worth.
constexpr std::size_t least_word = 30;

}  // namespace

FieldLines::FieldLines(std::string_view name) : line_(std::string(name) + ":") {}

void FieldLines::add(std::string_view token) {
  if (!token.empty() && !line_.empty() && line_.size() + 1 + token.size() > limit) new_line();
  line_ += ' ';
  line_ += token;
}

std::size_t FieldLines::room() const {
  return line_.size() + 1 >= limit ? 0 : limit - line_.size() - 1;
}

void FieldLines::new_line() {
  if (line_.empty()) return;  // never a line of nothing
  done_ += line_ + "\r\n";
  line_.clear();
}

std::string FieldLines::finish() { return done_ + line_ + "\r\n"; }

bool plain_field_text(std::string_view text) {
  std::size_t run = 0;
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
    run = c == ' ' ? 0 : run + 1;
    // Past this a word could not be folded within a line of 998.
    if (run > 900) return false;
  }
  return text.find("=?") == std::string_view::npos;
}

void add_plain(FieldLines& field, std::string_view text) {
  // Each word takes the spaces before it beyond the one that separates, so
  // that a fold never leaves a line ending in a space (which servers and
  // stores may drop).
  std::size_t spaces = 0;
  for (std::size_t start = 0;;) {
    const std::size_t space = text.find(' ', start);
    const bool last = space == std::string_view::npos;
    const std::string_view word = text.substr(start, last ? space : space - start);
    if (!word.empty()) {
      field.add(std::string(spaces, ' ') + std::string(word));
      spaces = 0;
    } else if (last) {
      field.append(std::string(spaces + 1, ' '));  // the text ends in spaces
    } else {
      ++spaces;
    }
    if (last) return;
    start = space + 1;
  }
}

void add_words(FieldLines& field, const WordText& text) {
  const std::vector<std::string_view> chars = characters(text);
  if (chars.empty()) return field.add(word(text, ""));
  for (std::size_t next = 0; next < chars.size();) {
    if (field.room() < least_word) field.new_line();
    field.add(take_word(text, chars, next, field.room()));
  }
}

std::vector<std::string> encoded_words(const WordText& text, std::size_t first, std::size_t later) {
  const std::vector<std::string_view> chars = characters(text);
  if (chars.empty()) return {word(text, "")};
  std::vector<std::string> words;
  for (std::size_t next = 0; next < chars.size();)
    words.push_back(take_word(text, chars, next, words.empty() ? first : later));
  return words;
}

std::string unstructured_field(std::string_view name, const WordText& text) {
  FieldLines field(name);
  if (plain_field_text(text.bytes))
    add_plain(field, text.bytes);
  else
    add_words(field, text);
  return field.finish();
}

}  // namespace mail
