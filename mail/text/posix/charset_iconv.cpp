// charset_iconv.cpp -- the charset converter of the C library (iconv).
#include <iconv.h>

#include <cerrno>

#include "mail/text/charset_convert.h"

namespace mail::platform {

bool convert_charset(std::string_view bytes, const ConverterName& name, std::string& utf8,
                     std::size_t& invalid) {
  iconv_t cd = iconv_open("UTF-8", name.iconv);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  utf8.clear();
  invalid = 0;
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char block[4096];
  for (;;) {
    char* out = block;
    std::size_t out_left = sizeof block;
    const std::size_t r = iconv(cd, in_left ? &in : nullptr, &in_left, &out, &out_left);
    const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
    utf8.append(block, static_cast<std::size_t>(out - block));
    if (error == E2BIG) continue;
    if (error == EILSEQ || error == EINVAL) {
      // A character the charset does not hold, or one cut off at the end:
      // each of its bytes shown as a replacement character, and the rest
      // read from the next character's start.
      const std::size_t skip = error == EINVAL ? 1 : unreadable_length({in, in_left}, name);
      for (std::size_t k = 0; k < skip; ++k) utf8 += "\xEF\xBF\xBD";
      invalid += skip;
      in += skip;
      in_left -= skip;
      continue;
    }
    if (in_left == 0) {
      // The end: a stateful charset returns to its initial state.
      out = block;
      out_left = sizeof block;
      iconv(cd, nullptr, nullptr, &out, &out_left);
      utf8.append(block, static_cast<std::size_t>(out - block));
      break;
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace mail::platform
