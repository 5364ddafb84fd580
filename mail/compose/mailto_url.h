// mailto_url.h -- a mailto: URL (RFC 6068) read into what a mail is made of:
//
//   mailto:bob@example.jp,carol@example.jp?subject=%E4%BB%B6%E5%90%8D&cc=dan@example.jp&body=...
//
// The addresses before "?" and in to=, cc= and bcc= are lists split at
// commas outside quotes; percent escapes stand for UTF-8 bytes ("+" is
// itself, not a space); field names are read in any case. body= is the body
// (its line ends as written, %0D%0A or %0A). Other fields are kept for the
// caller to take as fields of its own or refuse.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mail {

struct MailtoUrl {
  std::vector<std::string> to, cc, bcc;
  std::optional<std::string> subject, body;
  // Any other field, its name in lower case, in the URL's order.
  std::vector<std::pair<std::string, std::string>> fields;
};

// Whether the text starts with "mailto:" (in any case).
bool is_mailto(std::string_view text);

// Reads the URL; false with `error` when an escape is broken, the text is
// not UTF-8, a field other than the body holds a line end or a control
// character, or subject or body is there twice.
bool parse_mailto(std::string_view url, MailtoUrl& out, std::string& error);

}  // namespace mail
