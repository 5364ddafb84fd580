#include "mail/text/charset_names.h"

#include <string>

namespace mail {

Charset charset_named(std::string_view name) {
  std::string n;
  for (char c : name) n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  // RFC 2231 allows a language after the charset in an encoded word.
  if (const std::size_t star = n.find('*'); star != std::string::npos) n.resize(star);
  static const struct {
    const char* name;
    Charset charset;
  } names[] = {
      {"iso-2022-jp", Charset::jis},  {"csiso2022jp", Charset::jis}, {"utf-8", Charset::utf8},
      {"utf8", Charset::utf8},        {"us-ascii", Charset::utf8},   {"ascii", Charset::utf8},
      {"shift_jis", Charset::sjis},   {"shift-jis", Charset::sjis},  {"sjis", Charset::sjis},
      {"x-sjis", Charset::sjis},      {"ms_kanji", Charset::sjis},   {"csshiftjis", Charset::sjis},
      {"windows-31j", Charset::sjis}, {"cp932", Charset::sjis},      {"ms932", Charset::sjis},
  };
  for (const auto& row : names)
    if (n == row.name) return row.charset;
  return Charset::unknown;
}

}  // namespace mail
