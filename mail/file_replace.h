// file_replace.h -- a small file's new content put in place of the old as
// one step: after a crash the file holds the old content or the new, whole.
#pragma once

#include <string>
#include <string_view>

namespace mail::platform {

// Writes `bytes` to PATH.new, syncs it, renames it over `path` and syncs
// the folder; false with `error` set, the old file then untouched.
bool replace_file(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace mail::platform
