#include "mail/text/terminal_text.h"

#include "mail/core/library.h"
#include "mail/text/cp932_forms.h"

namespace mail {
namespace {

// When the whole text does not come back as it went, it is taken character
// by character, each kept only when it comes back as it went.
std::string utf8_to_cp932(std::string_view utf8, bool* lost) {
  const std::string mapped = to_cp932_forms(utf8);
  std::string cleaned;
  std::string sjis = lib::utf2shift(mapped, &cleaned);
  if (lib::shift2utf(sjis) == cleaned) return sjis;
  if (lost) *lost = true;
  sjis.clear();
  for (std::size_t i = 0; i < mapped.size();) {
    std::size_t n = 1;
    while (i + n < mapped.size() && (static_cast<unsigned char>(mapped[i + n]) & 0xC0) == 0x80) ++n;
    const std::string_view c(mapped.data() + i, n);
    i += n;
    std::string one_cleaned;
    const std::string one = lib::utf2shift(c, &one_cleaned);
    sjis += lib::shift2utf(one) == one_cleaned ? one : std::string("?");
  }
  return sjis;
}

}  // namespace

std::string recode(std::string_view text, UserCharset from, UserCharset to, bool* lost) {
  if (from == to) return std::string(text);
  if (from == UserCharset::utf8) return utf8_to_cp932(text, lost);
  return lib::shift2utf(text);
}

}  // namespace mail
