// media_type.h -- the media type of an attachment, from its file name: what
// the system's table says (the platform's, see platform.h), else a small
// table of our own, else application/octet-stream.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// The extension after the last ".", in lower case ASCII; empty when none.
std::string file_extension(std::string_view file_name);

// The type that a mime.types file (lines "type/subtype ext ext ...", "#"
// comments) lists for the extension; empty when it lists none.
std::string mime_types_lookup(std::string_view table, std::string_view extension);

// Our own table, for systems without one; empty when the extension is not
// in it.
std::string_view builtin_media_type(std::string_view extension);

// Whether a type from outside can head a base64 attachment part: a
// well-formed type/subtype, not multipart or message (which may not be
// base64-encoded).
bool usable_media_type(std::string_view type);

std::string media_type_for(std::string_view file_name);

}  // namespace mail
