#include "mail/text/text_charset.h"

#include "mail/text/charset_convert.h"
#include "mail/text/charset_names.h"
#include "mail/text/iso2022_runs.h"
#include "mail/text/japanese_text.h"
#include "mail/text/utf7_text.h"

namespace mail {
namespace {

bool has_8bit(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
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
      t.cp932 = true;
      break;
    default:
      t.utf8 = euc_jp_to_utf8(bytes, &t.invalid);
      t.cp932 = true;
  }
  return t;
}

// ESC $ B, ESC $ @, ESC $ ( D, ESC ( I or ESC ( J: the text is ISO-2022-JP.
bool jis_escapes(std::string_view s) {
  for (std::size_t i = s.find('\x1B'); i != std::string_view::npos; i = s.find('\x1B', i + 1)) {
    const std::string_view e = s.substr(i + 1, 3);
    if (e.starts_with("$B") || e.starts_with("$@") || e.starts_with("$(D") || e.starts_with("(I") ||
        e.starts_with("(J"))
      return true;
  }
  return false;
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
  const std::string name = normal_charset(label);
  TextCharset t;
  const bool ascii_label = ascii_charset(name);
  Charset known = ascii_label ? Charset::utf8 : charset_named(name);
  const bool eight_bit = has_8bit(bytes);
  const bool escapes = jis_escapes(bytes);
  if (known == Charset::unknown && !converter_name(name)) {
    // A label that no converter knows: text that is all 7-bit is shown
    // whatever its label said (read as ISO-2022-JP when it is that).
    if (eight_bit) {
      t.unknown = true;
      return t;
    }
    t.ascii_shown = true;
    if (!escapes) {
      t.utf8 = std::string(bytes);
      return t;
    }
    known = Charset::jis;
    t.guessed = "ISO-2022-JP";
  } else if (ascii_label && escapes && !eight_bit) {
    // 7-bit ISO-2022-JP with no label, or labelled US-ASCII.
    known = Charset::jis;
    t.guessed = "ISO-2022-JP";
  }
  const bool extended_jis =
      name == "iso-2022-jp-2" || name == "csiso2022jp2" || name == "iso-2022-jp-3";
  if (known == Charset::jis || extended_jis || ascii_label) {
    if (eight_bit && !escapes) {
      const JapaneseGuess g = guess_japanese(bytes);
      if (g != JapaneseGuess::none) {
        TextCharset r = guessed(bytes, g);
        // UTF-8 in text labelled US-ASCII, or in none, is what the label
        // would have said had the sender written one.
        if (ascii_label && g == JapaneseGuess::utf8) r.guessed.clear();
        return r;
      }
    }
    if (extended_jis || (known == Charset::jis && designates_beyond_jis(bytes))) {
      // The sets beyond ISO-2022-JP's (JIS X 0212 and more) are not in the
      // library's table: those runs go to the converter.
      Iso2022Text r = iso2022_runs_to_utf8(bytes);
      t.utf8 = std::move(r.utf8);
      t.invalid += r.invalid;
      t.unread = r.unread;
      t.line_ends = r.line_ends;
      t.cp932 = true;
      return t;
    }
    if (known != Charset::jis) {
      t.utf8 = repaired_utf8(bytes, &t.invalid);
      return t;
    }
    JisProblems p;
    t.utf8 = jis_to_utf8(bytes, &p);
    t.invalid += p.unmapped + p.not_characters;
    t.line_ends = p.line_ends;
    t.cp932 = true;
    return t;
  }
  if (known == Charset::sjis) {
    t.utf8 = sjis_to_utf8(bytes);
    t.cp932 = true;
    return t;
  }
  if (known == Charset::utf8) {
    t.utf8 = repaired_utf8(bytes, &t.invalid);
    return t;
  }
  if (const ConverterName* n = converter_name(name); n && std::string_view(n->iconv) == "UTF-7") {
    // Not the platform's: Windows's code page runs past a run's end.
    t.utf8 = utf7_to_utf8(bytes, &t.invalid);
    return t;
  } else if (n && std::string_view(n->iconv) == "EUC-JP-MS") {
    t.utf8 = euc_jp_to_utf8(bytes, &t.invalid);
    t.cp932 = true;
    return t;
  }
  const Converted c = convert_to_utf8(bytes, name);
  if (!c.ok) {
    if (!eight_bit) {
      t.utf8 = std::string(bytes);
      t.ascii_shown = true;
      return t;
    }
    t.unknown = true;
    return t;
  }
  t.utf8 = c.utf8;
  t.invalid = c.invalid;
  return t;
}

}  // namespace mail
