/*
 * Builds header fields and parameters as strings that carry their own CR LF folds, and makes the
 * tokens that mark a message. Text that plain_ascii accepts is copied; other Shift_JIS text is
 * split by characters, packed by b_words and wrapped by b_word, while rfc2231_param writes UTF-8
 * as percent escapes. A parameter ends without CR LF, so that another can follow it, and the
 * caller ends the field. The boundary and the Message-ID draw on one generator, seeded at the
 * first call of random_token.
 */
#include "mail/compose.h"

#include <chrono>
#include <random>

#include "mail/library.h"
#include "mail/platform.h"

namespace mail {
namespace {

bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The characters of Shift_JIS text, a half-width katakana kept with the
// sound mark after it (the encoder folds the two into one).
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A lead byte at the very end stands alone, so that no item reaches past the text.
    std::size_t n = sjis_lead(c) && i + 1 < s.size() ? 2 : 1;
    // The bytes B6 DE, a katakana and its voiced mark, stay one item; cut apart, the mark would
    // open the next word and could not be folded.
    if (c >= 0xA1 && c <= 0xDF && i + 1 < s.size()) {
      const unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d == 0xDE || d == 0xDF) n = 2;
    }
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// Each word is converted by itself, so none relies on an escape sequence in the word before. The
// encoder's line breaks are dropped because an encoded word may not hold any.
std::string b_word(std::string_view sjis) {
  std::string b64;
  for (char c : lib::bencode(lib::shift2jis(sjis)))
    if (c != '\r' && c != '\n') b64 += c;
  return "=?ISO-2022-JP?B?" + b64 + "?=";
}

// Words for the text, each taking at most `first` JIS bytes on the first
// line and `later` on each further one.
std::vector<std::string> b_words(std::string_view sjis, std::size_t first, std::size_t later) {
  std::vector<std::string> words;
  std::string piece;
  std::size_t limit = first;
  for (std::string_view ch : characters(sjis)) {
    std::string next = piece + std::string(ch);
    // The limit is tested on the converted piece since escape sequences count too: 15 two-byte
    // characters take 30 bytes and two three-byte escapes, 36 in all, so a 16th opens a new word.
    // An empty piece is never pushed here, so one character goes in whatever its size.
    if (!piece.empty() && lib::shift2jis(next).size() > limit) {
      words.push_back(b_word(piece));
      piece.assign(ch);
      limit = later;
    } else {
      piece = std::move(next);
    }
  }
  if (!piece.empty() || words.empty()) words.push_back(b_word(piece));
  return words;
}

bool plain_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80 || c < 0x20) return false;
  // A reader would take "=?" for the start of an encoded word, so ASCII text holding it is encoded
  // as well.
  return s.find("=?") == std::string_view::npos;
}

}  // namespace

std::string subject_field(std::string_view sjis) {
  if (plain_ascii(sjis)) return "Subject: " + std::string(sjis) + "\r\n";
  // "Subject: " and a word of 48 base64 characters (36 JIS bytes) make 75
  // columns; a space and 56 characters (42 bytes) make 75 on later lines.
  std::string field = "Subject:";
  for (const std::string& w : b_words(sjis, 36, 42))
    field += (field == "Subject:" ? " " : "\r\n ") + w;
  return field + "\r\n";
}

std::string encoded_word_param(std::string_view name, std::string_view sjis) {
  std::string value;
  // A quote or backslash would need escaping inside the quoted value; such names become words
  // instead.
  if (plain_ascii(sjis) && sjis.find('"') == std::string_view::npos &&
      sjis.find('\\') == std::string_view::npos) {
    value = std::string(sjis);
  } else {
    for (const std::string& w : b_words(sjis, 42, 42)) value += (value.empty() ? "" : "\r\n ") + w;
  }
  return ";\r\n " + std::string(name) + "=\"" + value + "\"";
}

std::string rfc2231_param(std::string_view name, std::string_view utf8) {
  static const char hex[] = "0123456789ABCDEF";
  std::vector<std::string> escaped;  // one item per byte or escape, never cut
  for (char c : utf8) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                      c == '.' || c == '-' || c == '_';
    escaped.push_back(keep ? std::string(1, c) : std::string{'%', hex[u >> 4], hex[u & 15]});
  }
  std::string whole;
  for (const std::string& e : escaped) whole += e;
  const std::string head = std::string(name) + "*=UTF-8''";
  // For the name "filename" the head takes 17 characters, so a value of 52 stays on one line and
  // one of 53 is split.
  if (head.size() + whole.size() < 70) return ";\r\n " + head + whole;
  // Continuations of at most 60 characters of escapes each.
  std::string out;
  std::string piece;
  int index = 0;
  // Only piece 0 names the charset; the index must rise by one with each piece for a reader to
  // join them in order.
  auto flush = [&] {
    out += ";\r\n " + std::string(name) + "*" + std::to_string(index) +
           "*=" + (index == 0 ? "UTF-8''" : "") + piece;
    ++index;
    piece.clear();
  };
  for (const std::string& e : escaped) {
    // After 58 characters a three-character escape would make 61, so it starts the next piece
    // whole.
    if (piece.size() + e.size() > 60) flush();
    piece += e;
  }
  if (!piece.empty()) flush();
  return out;
}

const char* content_type_for(std::string_view file_name) {
  // Only the last extension counts: "a.tar.gz" gives "gz", which matches no entry and falls to the
  // default, as does a name without a dot.
  const std::size_t dot = file_name.rfind('.');
  std::string ext;
  if (dot != std::string_view::npos)
    for (char c : file_name.substr(dot + 1))
      ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  static const struct {
    const char* ext;
    const char* type;
  } types[] = {
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"txt", "text/plain"},
      {"zip", "application/zip"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
  };
  for (const auto& t : types)
    if (ext == t.ext) return t.type;
  return "application/octet-stream";
}

namespace {
std::string random_token() {
  // The process id in the upper half separates the seeds of processes that read the same clock
  // value.
  static std::mt19937_64 rng(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(platform::process_id()) << 32));
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string t;
  for (int i = 0; i < 16; ++i) t += digits[rng() % 36];
  return t;
}
}  // namespace

// The pair "=_" occurs in neither base64 nor valid quoted-printable; its "=" means the boundary
// parameter must be quoted.
std::string make_boundary() { return "=_tegamix_" + random_token(); }

std::string make_message_id(std::string_view from) {
  const std::size_t at = from.rfind('@');
  std::string domain =
      at == std::string_view::npos ? platform::host_name() : std::string(from.substr(at + 1));
  if (!domain.empty() && domain.back() == '>') domain.pop_back();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return "<" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count()) + "." +
         std::to_string(platform::process_id()) + "." + random_token() + "@" + domain + ">";
}

}  // namespace mail
