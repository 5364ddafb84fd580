/*
 * Checks and splits a header field given by the user. The name is tested first, then the value,
 * and the caller's field is filled only after both pass, so a refusal changes nothing but `why`.
 */
#include "mail/compose/user_field.h"

namespace mail {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool parse_user_field(std::string_view text, UserField& field, std::string& why) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    why = "a field is \"Name: value\"";
    return false;
  }
  const std::string_view name = text.substr(0, colon);
  for (char c : name) {
    // Bytes of 0x80 or more are refused whether char is signed (they are negative) or not (they
    // are above 0x7F).
    if (c <= 0x20 || c >= 0x7F) {
      why = "a field name is printable ASCII without spaces";
      return false;
    }
  }
  static const std::string_view own[] = {"date",     "from",    "to",         "cc",          "bcc",
                                         "reply-to", "subject", "message-id", "mime-version"};
  for (std::string_view o : own) {
    // The whole name must match, so "To" is refused while "X-To" passes.
    if (same_ignoring_case(name, o)) {
      why = "the tool writes " + std::string(name) + " itself (use its own option)";
      return false;
    }
  }
  if (name.size() >= 8 && same_ignoring_case(name.substr(0, 8), "content-")) {
    why = "a Content-* field would change how the message is read";
    return false;
  }
  std::string_view value = text.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  for (char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A line end here would let the value start another header field. A tab inside the value is
    // refused too, but bytes of 0x80 or more pass.
    if (u < 0x20 || u == 0x7F) {
      why = "a field value holds a line end or a control character";
      return false;
    }
  }
  field.name.assign(name);
  field.value.assign(value);
  return true;
}

}  // namespace mail
