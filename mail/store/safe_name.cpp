#include "mail/store/safe_name.h"

#include "mail/core/platform.h"

namespace mail {
namespace {
bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool sjis_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }
}  // namespace

std::string safe_name(std::string_view name, bool sjis, std::string_view fallback) {
  std::string r;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (sjis && sjis_lead(c) && i + 1 < name.size() &&
        sjis_trail(static_cast<unsigned char>(name[i + 1]))) {
      r += name[i];
      r += name[++i];
      continue;
    }
    const bool bad =
        c == '/' || c == '\\' || c < 0x20 || c == 0x7F || platform::forbidden_name_byte(c);
    r += bad ? '_' : static_cast<char>(c);
  }
  // No hidden file and nothing that climbs: the name starts with no dot.
  std::size_t start = r.find_first_not_of(". ");
  r.erase(0, start == std::string::npos ? r.size() : start);
  // Windows drops trailing dots and blanks itself; two names would meet.
  while (!r.empty() && (r.back() == '.' || r.back() == ' ')) r.pop_back();
  // Keep well within the 255 bytes most systems allow for a name.
  if (r.size() > 200) {
    std::size_t cut = 200;
    if (sjis) {
      std::size_t i = 0;
      while (i < cut) i += sjis_lead(static_cast<unsigned char>(r[i])) ? 2 : 1;
      cut = i > 200 ? i - 2 : i;
    } else {
      while (cut > 0 && (static_cast<unsigned char>(r[cut]) & 0xC0) == 0x80) --cut;
    }
    r.resize(cut);
  }
  if (r.empty()) r = fallback;
  if (platform::reserved_name(r)) r.insert(r.begin(), '_');
  return r;
}

}  // namespace mail
