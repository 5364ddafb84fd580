// message_names.h -- the names a message makes for itself: its boundary and
// its Message-ID, unlike any text the mail holds.
#pragma once

#include <string>
#include <string_view>

namespace mail {

std::string make_boundary();
// "<seconds.process.random@domain>", the domain that of `from` (an address,
// perhaps in angle brackets), else the host's name.
std::string make_message_id(std::string_view from);

}  // namespace mail
