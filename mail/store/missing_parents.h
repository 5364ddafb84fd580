// missing_parents.h -- the folders above a new Maildir that are not there
// yet, made for the user alone (0700), so that "--maildir ~/Mail/work" works
// on a first run.
#pragma once

#include <string>

namespace mail {

// Makes each missing folder above `path` (not `path` itself); false with
// `error` naming the one that could not be made, or the one that is a file.
bool make_missing_parents(const std::string& path, std::string& error);

}  // namespace mail
