#include "mail/text/text_charset.h"

#include "mail/text/charset_convert.h"
#include "mail/text/charset_names.h"
#include "mail/text/iso2022_runs.h"
#include "mail/text/japanese_text.h"

namespace mail {
namespace {

bool has_8bit(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

std::string lower(std::string_view s) {
  std::string r;
  for (char c : s) {
    if (c == '"' || c == ' ' || c == '\t') continue;
    r += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return r;
}

// The length of the UTF-8 character at s[i], 0 when none starts there.
std::size_t utf8_char(std::string_view s, std::size_t i) {
  const std::size_t n = s.size() - i < 4 ? s.size() - i : 4;
  for (std::size_t len = 1; len <= n; ++len)
    if (valid_utf8(s.substr(i, len))) return len;
  return 0;
}

// Bytes read in the guessed charset, or in the label's when no guess fits.
TextCharset guessed(std::string_view bytes, JapaneseGuess g) {
  TextCharset t;
  t.guessed = guess_name(g);
  switch (g) {
    case JapaneseGuess::utf8:
      t.utf8 = std::string(bytes);
      break;
    case JapaneseGuess::sjis:
      t.utf8 = sjis_to_utf8(bytes);
      break;
    default: {
      const Converted c = convert_to_utf8(bytes, "euc-jp");
      t.utf8 = c.utf8;
      t.invalid = c.invalid;
      if (!c.ok) t.unknown = true;
    }
  }
  return t;
}

}  // namespace

std::string repaired_utf8(std::string_view s, std::size_t* invalid) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      r += s[i++];
      continue;
    }
    const std::size_t len = utf8_char(s, i);
    if (len) {
      r.append(s.substr(i, len));
      i += len;
      continue;
    }
    r += "\xEF\xBF\xBD";
    if (invalid) ++*invalid;
    // A cut-off character is one replacement, as its valid start says.
    std::size_t skip = 1;
    while (i + skip < s.size() && skip < 4 &&
           (static_cast<unsigned char>(s[i + skip]) & 0xC0) == 0x80 &&
           static_cast<unsigned char>(s[i]) >= 0xC2 && static_cast<unsigned char>(s[i]) <= 0xF4)
      ++skip;
    i += skip;
  }
  return r;
}

TextCharset text_to_utf8(std::string_view bytes, std::string_view label) {
  const std::string name = lower(label);
  TextCharset t;
  const Charset known = name.empty() ? Charset::utf8 : charset_named(name);
  const bool ascii_label = name.empty() || name == "us-ascii" || name == "ascii";
  const bool extended_jis =
      name == "iso-2022-jp-2" || name == "csiso2022jp2" || name == "iso-2022-jp-3";
  if (known == Charset::jis || extended_jis || ascii_label) {
    if (has_8bit(bytes)) {
      const JapaneseGuess g = guess_japanese(bytes);
      if (g != JapaneseGuess::none) {
        TextCharset r = guessed(bytes, g);
        // UTF-8 in text labelled US-ASCII, or in none, is what the label
        // would have said had the sender written one.
        if (ascii_label && g == JapaneseGuess::utf8) r.guessed.clear();
        return r;
      }
      if (ascii_label) {
        t.utf8 = repaired_utf8(bytes, &t.invalid);
        return t;
      }
      // ISO-2022-JP holds no 8-bit byte: each is counted as one it does not
      // hold, and the text goes to the library as it came.
      for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) ++t.invalid;
    }
    if (extended_jis || (known == Charset::jis && designates_beyond_jis(bytes))) {
      // The sets beyond ISO-2022-JP's (JIS X 0212 and more) are not in the
      // library's table: those runs go to the converter.
      Iso2022Text r = iso2022_runs_to_utf8(bytes);
      t.utf8 = std::move(r.utf8);
      t.invalid += r.invalid;
      t.unread = r.unread;
      return t;
    }
    t.utf8 = known == Charset::jis ? jis_to_utf8(bytes, &t.invalid) : std::string(bytes);
    return t;
  }
  if (known == Charset::sjis) {
    t.utf8 = sjis_to_utf8(bytes);
    return t;
  }
  if (known == Charset::utf8) {
    t.utf8 = repaired_utf8(bytes, &t.invalid);
    return t;
  }
  const Converted c = convert_to_utf8(bytes, name);
  if (!c.ok) {
    t.unknown = true;
    return t;
  }
  t.utf8 = c.utf8;
  t.invalid = c.invalid;
  return t;
}

}  // namespace mail
