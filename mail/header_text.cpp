#include "mail/header_text.h"

#include <vector>

#include "mail/library.h"
#include "mail/charset_names.h"
#include "mail/cp932_forms.h"

namespace mail {
namespace {

struct Word {
  std::size_t begin, end;  // in the value, "=?" to "?=" inclusive
  Charset charset;
  char encoding;  // 'B' or 'Q'
  std::string_view text;
};

bool hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// An encoded word starting at `at`, or false. Its text holds no blank and
// no "?"; Q text must have whole escapes, since the library reads the two
// characters after "=" as digits even when they end the word.
bool word_at(std::string_view v, std::size_t at, Word& w, bool& known) {
  if (v.compare(at, 2, "=?") != 0) return false;
  // Each scan stops at the first "?" or blank, so that a line full of
  // would-be words is looked at in linear time.
  const std::size_t q1 = v.find_first_of("? \t\"", at + 2);
  if (q1 == std::string_view::npos || v[q1] != '?' || q1 == at + 2 || q1 + 2 >= v.size() ||
      v[q1 + 2] != '?')
    return false;
  const char e = v[q1 + 1];
  if (e != 'B' && e != 'b' && e != 'Q' && e != 'q') return false;
  const std::size_t textb = q1 + 3;
  const std::size_t close = v.find_first_of("? \t", textb);
  if (close == std::string_view::npos || v[close] != '?' || close + 1 >= v.size() ||
      v[close + 1] != '=')
    return false;
  const std::string_view text = v.substr(textb, close - textb);
  const std::string_view cs = v.substr(at + 2, q1 - at - 2);
  if (e == 'Q' || e == 'q') {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '=' && (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])))
        return false;
  }
  w = {at, close + 2, charset_named(cs), static_cast<char>(e & ~0x20), text};
  known = w.charset != Charset::unknown;
  return true;
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t more;
    if (c < 0x80) {
      more = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
    } else {
      return false;
    }
    if (i + more >= s.size() && more) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

std::string without_nul(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (c) r += c;
  return r;
}

// A UTF-8 run whose result shows a "?": the words' bytes are taken out
// (base64 by bdecode, Q by qdecode with "_" as a space), the characters that
// code page 932 spells otherwise respelt, and the run decoded again as one
// B word.
std::string utf8_run_with_forms(const std::vector<Word>& words, std::size_t first, std::size_t last,
                                const std::string& decoded) {
  std::string raw;
  for (std::size_t i = first; i <= last; ++i) {
    const Word& w = words[i];
    if (w.encoding == 'B') {
      raw += lib::bdecode(w.text);
    } else {
      std::string q;
      for (char c : w.text) q += c == '_' ? std::string("=20") : std::string(1, c);
      raw += lib::qdecode(q);
    }
  }
  if (!has_jis_forms(raw)) return decoded;
  std::string b64;
  for (char c : lib::bencode(to_cp932_forms(raw)))
    if (c != '\r' && c != '\n') b64 += c;
  return lib::subheader("=?UTF-8?B?" + b64 + "?=");
}

}  // namespace

std::string raw_text_to_sjis(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || c == 0x1B) ascii = false;
  if (ascii) return std::string(text);
  if (text.find('\x1B') != std::string_view::npos) return lib::subjisoneline(text);
  if (valid_utf8(text)) return lib::subutf8bit(to_cp932_forms(text));
  return std::string(text);
}

std::string decode_header(std::string_view raw, bool* unknown) {
  const std::string value = without_nul(raw);
  const std::string_view v = value;
  std::vector<Word> words;
  for (std::size_t i = v.find("=?"); i != std::string_view::npos; i = v.find("=?", i)) {
    Word w;
    bool known = false;
    if (word_at(v, i, w, known)) {
      if (known) {
        words.push_back(w);
      } else if (unknown) {
        *unknown = true;
      }
      i = w.end;
    } else {
      i += 2;
    }
  }

  std::string out;
  std::size_t at = 0;
  for (std::size_t k = 0; k < words.size();) {
    out += raw_text_to_sjis(v.substr(at, words[k].begin - at));
    // A run: the words that follow one another with only blanks between
    // them and share a character set and encoding, given to subheader as
    // one line.
    std::string run;
    std::size_t j = k;
    for (;;) {
      const Word& w = words[j];
      run += "=?";
      run += table_spelling(w.charset);
      run += '?';
      run += w.encoding;
      run += '?';
      run += w.text;
      run += "?=";
      // The library takes the rows of its table in order, not the words in
      // the order they stand: a run holds one row only.
      if (j + 1 == words.size() || words[j + 1].charset != w.charset ||
          words[j + 1].encoding != w.encoding ||
          !blank(v.substr(w.end, words[j + 1].begin - w.end)))
        break;
      ++j;
    }
    std::string decoded = lib::subheader(run);
    if (words[k].charset == Charset::utf8 && decoded.find('?') != std::string::npos)
      decoded = utf8_run_with_forms(words, k, j, decoded);
    out += decoded;
    at = words[j].end;
    k = j + 1;
    // Blanks between adjacent words of different charsets go as well.
    if (k < words.size() && blank(v.substr(at, words[k].begin - at))) at = words[k].begin;
  }
  out += raw_text_to_sjis(v.substr(at));
  return out;
}

std::string decode_param(const Param& p, bool* unknown) {
  if (!p.extended) return decode_header(p.value, unknown);
  Charset c = charset_named(p.charset);
  if (c == Charset::unknown) {
    if (unknown) *unknown = true;
    c = Charset::utf8;  // the escapes are still undone; ASCII comes through
  }
  // "*=" CHARSET "''" and the escapes: the percent rows of the table. The
  // value is %XX form throughout (parse_params escaped plain pieces), and
  // "?=" would end the word, so a stray "?" is escaped too.
  std::string line = "*=";
  line += table_spelling(c);
  line += "''";
  for (char ch : p.value) {
    if (ch == '?')
      line += "%3F";
    else if (ch)
      line += ch;
  }
  std::string r = lib::subheader(line);
  if (!r.empty() && r[0] == '=') r.erase(0, 1);
  return r;
}

}  // namespace mail
