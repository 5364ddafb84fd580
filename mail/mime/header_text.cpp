#include "mail/mime/header_text.h"

#include <vector>

#include "mail/mime/base64_groups.h"
#include "mail/mime/quoted_printable.h"
#include "mail/text/charset_names.h"
#include "mail/text/japanese_text.h"
#include "mail/text/text_charset.h"

namespace mail {
namespace {

struct Word {
  std::size_t begin, end;  // in the value, "=?" to "?=" inclusive
  std::string charset;     // as written, without an RFC 2231 "*language"
  char encoding;           // 'B' or 'Q'
  std::string text;        // the pieces of a word split by a fold joined
};

bool hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// An encoded word starting at `at`, or false.
bool word_at(std::string_view v, std::size_t at, Word& w) {
  if (v.compare(at, 2, "=?") != 0) return false;
  // Each scan stops at the first "?" or blank, so that a line full of
  // would-be words is looked at in linear time.
  const std::size_t q1 = v.find_first_of("? \t\"", at + 2);
  if (q1 == std::string_view::npos || v[q1] != '?' || q1 == at + 2 || q1 + 2 >= v.size() ||
      v[q1 + 2] != '?')
    return false;
  const char e = v[q1 + 1];
  if (e != 'B' && e != 'b' && e != 'Q' && e != 'q') return false;
  // A word that a fold has split goes on after the blanks when what follows
  // is its rest: text without "=?" up to its "?=". Only the blanks go.
  std::string text;
  std::size_t pos = q1 + 3, close;
  for (;;) {
    close = v.find_first_of("? \t", pos);
    if (close == std::string_view::npos) return false;
    if (v[close] == '?') break;
    const std::size_t next = v.find_first_not_of(" \t", close);
    if (next == std::string_view::npos) return false;
    const std::size_t end = v.find_first_of("? \t", next);
    if (v.substr(next, end == std::string_view::npos ? end : end - next).find("=?") !=
        std::string_view::npos)
      return false;
    text.append(v.substr(pos, close - pos));
    pos = next;
  }
  if (close + 1 >= v.size() || v[close + 1] != '=') return false;
  text.append(v.substr(pos, close - pos));
  if (e == 'Q' || e == 'q') {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '=' && (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])))
        return false;
  }
  std::string cs = lower(v.substr(at + 2, q1 - at - 2));
  if (const std::size_t star = cs.find('*'); star != std::string::npos) cs.resize(star);
  w = {at, close + 2, cs, static_cast<char>(e & ~0x20), std::move(text)};
  return true;
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// A word's bytes: the library's transfer decoding. A zero byte (=00 in Q
// text) would end the library's result: it is kept apart.
std::string word_bytes(const Word& w) {
  if (w.encoding == 'B') return base64_bytes(w.text);
  std::string q;
  for (char c : w.text) q += c == '_' ? std::string("=20") : std::string(1, c);
  return qp_bytes(q);
}

void note(HeaderProblems* p, const TextCharset& t) {
  if (!p) return;
  if (t.unknown || t.ascii_shown) p->unknown = true;
  p->invalid += t.invalid;
  p->unread += t.unread;
  p->line_ends += t.line_ends;
  if (t.cp932) p->cp932 = true;
  if (!t.guessed.empty() && p->guessed.empty()) p->guessed = t.guessed;
}

bool has_8bit(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

bool ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Shift_JIS that reads cleanly: every pair a character of code page 932,
// and no lone 8-bit byte between a letter and ASCII text taking the letter
// after it as its second byte (as a Latin-1 "Håvard" would be, E5 76).
bool clean_sjis(std::string_view s) {
  if (!valid_sjis(s)) return false;
  bool after_letter = false;  // a letter of its own, not a pair's second byte
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
      after_letter = ascii_letter(c);
      continue;
    }
    const unsigned char t = static_cast<unsigned char>(s[i + 1]);
    if (after_letter && ascii_letter(t) &&
        (i + 2 >= s.size() || static_cast<unsigned char>(s[i + 2]) < 0x80))
      return false;
    after_letter = false;
    ++i;
  }
  return sjis_round_trips(s);
}

// Text outside the words. 7-bit text is ASCII or, holding its escapes,
// ISO-2022-JP. 8-bit text is read as UTF-8 when it is that, else in the
// first charset that the message names and that reads it cleanly, else as
// Japanese when it reads cleanly so; else its 8-bit bytes are shown as <XX>.
std::string raw_text(std::string_view s, HeaderProblems* p, const std::vector<std::string>& hints) {
  if (!has_8bit(s)) {
    const TextCharset t =
        text_to_utf8(s, s.find('\x1B') != std::string_view::npos ? "iso-2022-jp" : "");
    note(p, t);
    return t.utf8;
  }
  auto read_as = [&](const TextCharset& t, const char* name) {
    if (p && p->guessed.empty()) p->guessed = name;
    if (p && t.cp932) p->cp932 = true;
    return t.utf8;
  };
  // UTF-8 first: a label elsewhere in the message says little of a field
  // that its software wrote in UTF-8, and 8-bit text of another charset is
  // seldom valid UTF-8.
  if (valid_utf8(s)) return std::string(s);
  for (const std::string& h : hints) {
    if (ascii_charset(h) || charset_named(h) == Charset::jis || charset_named(h) == Charset::utf8)
      continue;
    if (charset_named(h) == Charset::sjis) {
      if (clean_sjis(s)) return read_as(text_to_utf8(s, "shift_jis"), "Shift_JIS");
      continue;
    }
    const TextCharset t = text_to_utf8(s, h);
    if (!t.unknown && t.invalid == 0) {
      if (p && p->guessed.empty()) p->guessed = h;
      if (p && t.cp932) p->cp932 = true;
      return t.utf8;
    }
  }
  if (guess_japanese(s) == JapaneseGuess::euc_jp) {
    const TextCharset t = text_to_utf8(s, "euc-jp");
    if (!t.unknown && t.invalid == 0) return read_as(t, "EUC-JP");
  }
  if (clean_sjis(s)) return read_as(text_to_utf8(s, "shift_jis"), "Shift_JIS");
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      r += c;
      continue;
    }
    r += '<';
    r += hex[u >> 4];
    r += hex[u & 15];
    r += '>';
    if (p) ++p->raw_bytes;
  }
  return r;
}

// Bytes in a charset that no converter knows: their ASCII shown, the rest
// as replacement characters.
std::string ascii_only(std::string_view bytes) {
  std::string r;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80)
      r += c;
    else
      r += "\xEF\xBF\xBD";
  }
  return r;
}

}  // namespace

std::string decode_header(std::string_view v, HeaderProblems* problems,
                          const std::vector<std::string>* charsets) {
  std::vector<Word> words;
  for (std::size_t i = v.find("=?"); i != std::string_view::npos; i = v.find("=?", i)) {
    Word w;
    if (word_at(v, i, w)) {
      words.push_back(w);
      i = w.end;
    } else {
      i += 2;
    }
  }

  // What the message says of its charsets: this field's words first.
  std::vector<std::string> hints;
  for (const Word& w : words) hints.push_back(w.charset);
  if (charsets) hints.insert(hints.end(), charsets->begin(), charsets->end());

  std::string out;
  std::size_t at = 0;
  for (std::size_t k = 0; k < words.size();) {
    out += raw_text(v.substr(at, words[k].begin - at), problems, hints);
    // A run: the words that follow one another with only blanks between
    // them and share a charset; their bytes are converted as one text.
    std::string bytes;
    std::size_t j = k;
    for (;;) {
      bytes += word_bytes(words[j]);
      if (j + 1 == words.size() || words[j + 1].charset != words[j].charset ||
          !blank(v.substr(words[j].end, words[j + 1].begin - words[j].end)))
        break;
      ++j;
    }
    const TextCharset t = text_to_utf8(bytes, words[k].charset);
    note(problems, t);
    out += t.unknown ? ascii_only(bytes) : t.utf8;
    at = words[j].end;
    k = j + 1;
    // Blanks between adjacent words of different charsets go as well.
    if (k < words.size() && blank(v.substr(at, words[k].begin - at))) at = words[k].begin;
  }
  out += raw_text(v.substr(at), problems, hints);
  if (problems && out.find('\0') != std::string::npos) problems->zero_bytes = true;
  return out;
}

std::string decode_param(const Param& p, HeaderProblems* problems,
                         const std::vector<std::string>* charsets) {
  if (!p.extended) return decode_header(p.value, problems, charsets);
  // charset'language'%XX...: the escapes undone by the library's
  // quoted-printable decoder, as "%" and "=" escapes are spelt alike.
  std::string q;
  for (std::size_t i = 0; i < p.value.size(); ++i) {
    const char c = p.value[i];
    if (c == '%' && i + 2 < p.value.size() && hex(p.value[i + 1]) && hex(p.value[i + 2])) {
      q += '=';
    } else if (c == '=') {
      q += "=3D";
    } else {
      q += c;
    }
  }
  const std::string bytes = qp_bytes(q);
  const TextCharset t = text_to_utf8(bytes, p.charset.empty() ? "us-ascii" : p.charset);
  note(problems, t);
  return t.unknown ? ascii_only(bytes) : t.utf8;
}

}  // namespace mail
