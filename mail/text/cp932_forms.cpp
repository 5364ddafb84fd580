#include "mail/text/cp932_forms.h"

namespace mail {
namespace {

const struct {
  std::string_view from, to;
} forms[] = {
    {"\xE3\x80\x9C", "\xEF\xBD\x9E"},  // U+301C wave dash -> U+FF5E
    {"\xE2\x88\x92", "\xEF\xBC\x8D"},  // U+2212 minus sign -> U+FF0D
    {"\xE2\x80\x96", "\xE2\x88\xA5"},  // U+2016 double vertical line -> U+2225
    {"\xE2\x80\x94", "\xE2\x80\x95"},  // U+2014 em dash -> U+2015
    {"\xC2\xA2", "\xEF\xBF\xA0"},      // U+00A2 cent sign -> U+FFE0
    {"\xC2\xA3", "\xEF\xBF\xA1"},      // U+00A3 pound sign -> U+FFE1
    {"\xC2\xAC", "\xEF\xBF\xA2"},      // U+00AC not sign -> U+FFE2
};

}  // namespace

std::string to_cp932_forms(std::string_view utf8) {
  std::string r;
  r.reserve(utf8.size() + 16);
  for (std::size_t i = 0; i < utf8.size();) {
    bool done = false;
    if (static_cast<unsigned char>(utf8[i]) >= 0xC2) {
      for (const auto& f : forms) {
        if (utf8.compare(i, f.from.size(), f.from) == 0) {
          r += f.to;
          i += f.from.size();
          done = true;
          break;
        }
      }
    }
    if (!done) r += utf8[i++];
  }
  return r;
}

}  // namespace mail
