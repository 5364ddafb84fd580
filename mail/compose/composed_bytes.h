// composed_bytes.h -- a composed message's pieces made into the bytes that
// go after DATA (before dot-stuffing), so that it can be kept whole: text
// in its ISO-2022-JP form, Shift_JIS text as the base64 of that form, each
// file read to its end as base64 lines.
#pragma once

#include <string>
#include <vector>

#include "mail/compose/compose.h"

namespace mail {

// False with `error` when a file cannot be read whole.
bool composed_bytes(const std::vector<Piece>& pieces, std::string& out, std::string& error);

}  // namespace mail
