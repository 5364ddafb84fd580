// visible_text.h -- decoded text made safe for a terminal: nothing in it
// that a terminal would obey (an escape sequence that sets the window
// title or clears the screen, a carriage return that overwrites a line).
#pragma once

#include <string>
#include <string_view>

namespace mail {

// UTF-8 text with its control characters shown the way mail readers and
// pagers show them: C0 controls and DEL as ^X (ESC as ^[, so an escape
// sequence is shown as text), C1 controls as <XX>. Tabs stay; line ends
// stay in a text and become one space each in a header value. Other bytes
// are kept as they are.
std::string visible_text(std::string_view utf8);
std::string visible_field(std::string_view utf8);

}  // namespace mail
