// attachment.h -- saving a part's decoded content into a folder.
#pragma once

#include <cstdint>
#include <string>

#include "mail/mime/mime.h"

namespace mail {

struct Saved {
  bool ok = false;
  std::string path;  // where it went
  std::int64_t size = 0;
  std::string error;  // what went wrong, when not ok
};

// The number of bytes the part decodes to. `progress`, here and below, is
// told how far the reading of the part's body has come.
std::int64_t decoded_size(const Part& part, const ReadProgress& progress = {});

// Writes the part under a temporary name in `folder` and renames it to
// `name` (already safe; " (2)" and so on before the extension when taken),
// so that no partial file ever stands under a final name. Base64 and
// uuencode go through the library's attachment writer in large blocks of
// whole groups; other content is written as decoded.
Saved save_part(const Part& part, const std::string& folder, const std::string& name,
                const ReadProgress& progress = {});

}  // namespace mail
