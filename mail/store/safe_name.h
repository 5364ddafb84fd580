// safe_name.h -- a file name taken from a message, made safe to create
// inside the chosen folder.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// `name` is in the file system's encoding: UTF-8, or Shift_JIS when
// `sjis` (whose second bytes may be "\" or "|", which are kept). Path
// separators, control bytes and bytes the system forbids become "_"; a
// leading dot and trailing dots and blanks go (no "..", no hidden file); a
// device name gets a "_" before it; an empty result becomes `fallback`.
std::string safe_name(std::string_view name, bool sjis, std::string_view fallback);

}  // namespace mail
