// uuencode.h -- uuencoded data ("begin 644 name" ... "end"), as older
// mailers sent attachments, read as base64 so that the library's decoder
// and attachment writer take it like any base64 body.
//
// Each line's symbols hold six bits each, as base64 symbols do, in another
// alphabet, and its first symbol counts the line's bytes. Every line
// becomes whole base64 groups; a line whose byte count is not a multiple of
// three (the last, as a rule) ends in a padded group, and so ends a segment:
// each segment is one base64 text to decode by itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mail/core/read_progress.h"

namespace mail {

struct Uuencoded {
  std::vector<std::string> segments;  // base64 texts, in order
  std::string name;                   // from the begin line; empty when none
  bool begun = false;                 // a begin line was found
  bool ended = false;                 // its end line was found
  bool damaged = false;               // a line shorter than its count said
};

Uuencoded uu_to_base64(std::string_view body);

// The uuencoded blocks inside a text, from their "begin MODE NAME" line to
// their "end" line (or the end of the text), as offsets into it.
struct UuBlock {
  std::size_t begin, end;
};
// The scan tells `progress` how far it has come: a text of any size is
// scanned in a few MiB.
std::vector<UuBlock> uu_blocks(std::string_view text, const ReadProgress& progress = {});

// Whether a Content-Transfer-Encoding (lower case) names uuencode.
bool uuencoded(std::string_view encoding);

}  // namespace mail
