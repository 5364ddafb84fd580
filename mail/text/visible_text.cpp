/*
 * Copies text byte by byte, respelling control characters so that a terminal shows them; the two
 * public functions differ only in how they treat line ends.
 */
#include "mail/text/visible_text.h"

namespace mail {
namespace {

std::string visible(std::string_view s, bool field) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r' || c == '\n') {
      if (!field) {
        r += static_cast<char>(c);
        continue;
      }
      // CR LF counts as one line end, so it gives one space, not two.
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      r += ' ';
    } else if (c == '\t') {
      r += '\t';
    } else if (c < 0x20 || c == 0x7F) {
      r += '^';
      // Flipping bit 0x40 gives the caret letter: 0x1B becomes "[", 0x7F becomes "?".
      r += static_cast<char>(c ^ 0x40);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      // After 0xC2 the second byte equals the code point: C2 9B is U+009B, shown as <9B>.
      const unsigned char cc = static_cast<unsigned char>(s[++i]);
      r += '<';
      r += hex[cc >> 4];
      r += hex[cc & 15];
      r += '>';
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

}  // namespace

std::string visible_text(std::string_view utf8) { return visible(utf8, false); }
std::string visible_field(std::string_view utf8) { return visible(utf8, true); }

}  // namespace mail
