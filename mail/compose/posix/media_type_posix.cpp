// media_type_posix.cpp -- the system's table of media types: /etc/mime.types
// (Debian's media-types), read once.
#include "mail/compose/media_type.h"
#include "mail/core/platform.h"

namespace mail::platform {

std::string media_type(std::string_view extension) {
  static const std::string table = [] {
    std::string t;
    if (!read_file("/etc/mime.types", t)) t.clear();
    return t;
  }();
  return mime_types_lookup(table, extension);
}

}  // namespace mail::platform
