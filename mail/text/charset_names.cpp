/*
 * Brings charset labels from mail into one spelling and sorts them into the few charsets that have
 * a Charset value of their own. Both lookups normalise their argument first, so callers can pass a
 * label as it came. A name that is in neither list comes out as Charset::unknown.
 */
#include "mail/text/charset_names.h"

namespace mail {

std::string normal_charset(std::string_view label) {
  // A comment after the label, as in us-ascii (plain text).
  label = label.substr(0, label.find('('));
  // Quotes, backslashes and blanks are dropped before the cuts below, so those see the bare name.
  // The label "charset=Shift_JIS"; x turns into charset=shift-jis;x, then shift-jis;x, then
  // shift-jis.
  std::string n;
  for (char c : label) {
    if (c == '"' || c == '\'' || c == '\\' || c == ' ' || c == '\t') continue;
    if (c == '_') c = '-';
    n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  // RFC 2231 allows a language after the charset in an encoded word.
  if (const std::size_t star = n.find('*'); star != std::string::npos) n.resize(star);
  // Some mailers write the parameter twice: charset="charset=us-ascii".
  while (n.starts_with("charset=")) n.erase(0, 8);
  if (const std::size_t semi = n.find(';'); semi != std::string::npos) n.resize(semi);
  return n;
}

Charset charset_named(std::string_view name) {
  std::string n = normal_charset(name);
  static const struct {
    const char* name;
    Charset charset;
  } names[] = {
      {"iso-2022-jp", Charset::jis},   {"csiso2022jp", Charset::jis},
      {"utf-8", Charset::utf8},        {"utf8", Charset::utf8},
      {"csutf8", Charset::utf8},       {"us-ascii", Charset::utf8},
      {"ascii", Charset::utf8},        {"shift-jis", Charset::sjis},
      {"sjis", Charset::sjis},         {"ms-kanji", Charset::sjis},
      {"csshiftjis", Charset::sjis},   {"windows-31j", Charset::sjis},
      {"cswindows31j", Charset::sjis}, {"cp932", Charset::sjis},
      {"ms932", Charset::sjis},        {"shiftjis", Charset::sjis},
      {"windows-932", Charset::sjis},
  };
  // A second pass without the "x-" finds "x-sjis" as "sjis".
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& row : names)
      if (n == row.name) return row.charset;
    // "x-sjis": a private name for a registered charset.
    if (!n.starts_with("x-")) break;
    n.erase(0, 2);
  }
  // ASCII bytes mean the same in UTF-8, so the other ASCII names can be read as UTF-8.
  return ascii_charset(n) ? Charset::utf8 : Charset::unknown;
}

bool ascii_charset(std::string_view name) {
  const std::string n = normal_charset(name);
  static const char* const names[] = {
      "",
      "us-ascii",
      "ascii",
      "ansi-x3.4-1968",
      "ansi-x3.4-1986",
      "iso-ir-6",
      "iso646-us",
      "iso-646.irv:1991",
      "us",
      "ibm367",
      "cp367",
      "csascii",
      "x-us-ascii",
      "646",
  };
  for (const char* a : names)
    if (n == a) return true;
  return false;
}

}  // namespace mail
