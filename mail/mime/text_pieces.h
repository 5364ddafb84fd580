// text_pieces.h -- a text part decoded a stretch of lines at a time: its
// transfer encoding undone and its charset converted piece by piece, so
// that a text of any size is shown in bounded memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "mail/core/read_progress.h"
#include "mail/mime/body_text.h"
#include "mail/mime/mime.h"

namespace mail {

// Whether the part's text can be taken in pieces: not in a charset whose
// units hold line-feed bytes (UTF-16, UTF-32), nor uuencoded.
bool text_in_pieces(const Part& part);

// Calls `each` with the part's text as UTF-8, line ends as they came, in
// pieces that end at a line end where one comes within a few times `piece`
// bytes (else at a character's end), and sets `problems` as decode_text
// does, telling `progress` how far into the body it has come. When the
// charset is unknown nothing is passed on.
void decode_text_pieces(const Part& part, TextProblems& problems, const ReadProgress& progress,
                        const std::function<void(std::string_view)>& each,
                        std::size_t piece = 1 << 20);

}  // namespace mail
