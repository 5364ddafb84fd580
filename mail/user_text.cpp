#include "mail/user_text.h"

#include "mail/library.h"
#include "mail/cp932_forms.h"

namespace mail {

std::string user_line_to_sjis(std::string_view line, bool utf8, bool* lost) {
  if (!utf8) return std::string(line);
  const std::string mapped = to_cp932_forms(line);
  std::string cleaned;
  std::string sjis = lib::utf2shift(mapped, &cleaned);
  // What comes back is what was meant, unless a character had no place.
  if (lost && lib::shift2utf(sjis) != cleaned) *lost = true;
  return sjis;
}

std::string sjis_to_user(std::string_view sjis, bool utf8) {
  return utf8 ? lib::shift2utf(sjis) : std::string(sjis);
}

}  // namespace mail
