#include "mail/text/printable.h"

namespace mail {

std::string printable(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (char c : text) r += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return r;
}

}  // namespace mail
