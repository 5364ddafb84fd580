// option_suggestion.h -- the option a mistyped one most likely meant
// (--attch: --attach), for the error that names it.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The known option nearest to `typed` by edits (a letter left out, added,
// changed, or two swapped), when it is near enough to be meant: at most one
// edit for short names, two for longer ones. Empty when none is.
std::string nearest_option(const std::string& typed, const std::vector<std::string>& known);

}  // namespace cli
