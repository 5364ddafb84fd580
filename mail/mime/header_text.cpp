#include "mail/mime/header_text.h"

#include <vector>

#include "mail/mime/base64_groups.h"
#include "mail/mime/quoted_printable.h"
#include "mail/text/text_charset.h"

namespace mail {
namespace {

struct Word {
  std::size_t begin, end;  // in the value, "=?" to "?=" inclusive
  std::string charset;     // as written, without an RFC 2231 "*language"
  char encoding;           // 'B' or 'Q'
  std::string_view text;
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
  const std::size_t textb = q1 + 3;
  const std::size_t close = v.find_first_of("? \t", textb);
  if (close == std::string_view::npos || v[close] != '?' || close + 1 >= v.size() ||
      v[close + 1] != '=')
    return false;
  const std::string_view text = v.substr(textb, close - textb);
  if (e == 'Q' || e == 'q') {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '=' && (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])))
        return false;
  }
  std::string cs = lower(v.substr(at + 2, q1 - at - 2));
  if (const std::size_t star = cs.find('*'); star != std::string::npos) cs.resize(star);
  w = {at, close + 2, cs, static_cast<char>(e & ~0x20), text};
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
  if (t.unknown) p->unknown = true;
  p->invalid += t.invalid;
  p->unread += t.unread;
  if (!t.guessed.empty() && p->guessed.empty()) p->guessed = t.guessed;
}

// Text outside the words: ISO-2022-JP when it holds ESC, else as the
// unlabelled text of a body.
std::string raw_text(std::string_view s, HeaderProblems* p) {
  const bool esc = s.find('\x1B') != std::string_view::npos;
  const TextCharset t = text_to_utf8(s, esc ? "iso-2022-jp" : "");
  note(p, t);
  return t.utf8;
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

std::string decode_header(std::string_view v, HeaderProblems* problems) {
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

  std::string out;
  std::size_t at = 0;
  for (std::size_t k = 0; k < words.size();) {
    out += raw_text(v.substr(at, words[k].begin - at), problems);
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
  out += raw_text(v.substr(at), problems);
  if (problems && out.find('\0') != std::string::npos) problems->zero_bytes = true;
  return out;
}

std::string decode_param(const Param& p, HeaderProblems* problems) {
  if (!p.extended) return decode_header(p.value, problems);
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
