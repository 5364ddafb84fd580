// file_text.h -- the text of a file the user wrote (the accounts file, a
// password file), whichever of the two usual encodings the editor chose.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// The file's text in UTF-8: UTF-8 when it starts with a byte order mark
// (which is dropped) or is valid UTF-8 throughout, else code page 932, as
// older Japanese editors write, on every platform.
std::string user_file_text(std::string_view bytes);

}  // namespace mail
