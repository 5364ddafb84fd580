// mailto_url.cpp -- reading a mailto: URL.
#include "mail/compose/mailto_url.h"

#include "mail/text/japanese_text.h"

namespace mail {
namespace {

// Gives -1 for anything else, which cannot be mistaken for a digit's value of 0 to 15.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns each escape into one byte: %E4 gives 14 and 4, joined as 0xE4. On failure `out` may hold
// part of the text.
bool unescape(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Digits past the end count as bad ones, so a closing "%4" fails just as "%zz" does.
    const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      error = "a % without two hex digits after it: " + std::string(text.substr(i, 3));
      return false;
    }
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  // Checked on the whole result, since one character may be spread over several escapes.
  if (!valid_utf8(out)) {
    error = "its escapes are not UTF-8: " + std::string(text);
    return false;
  }
  return true;
}

// Control characters: line ends would start a field of their own.
bool has_control(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Only ASCII letters change, so the bytes of UTF-8 characters pass through untouched.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits at commas outside double quotes; empty items dropped.
void split_addresses(const std::string& list, std::vector<std::string>& into) {
  std::string item;
  bool quoted = false;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    // A comma is supplied past the end, so that outside quotes the last item is stored by the same
    // branch as the others.
    const char c = i < list.size() ? list[i] : ',';
    if (c == '"') quoted = !quoted;
    // Copies the backslash and its character together, so that an escaped quote does not end the
    // quoted part. Both stay in the item.
    if (c == '\\' && quoted && i + 1 < list.size()) {
      item += c;
      item += list[++i];
      continue;
    }
    if (c == ',' && !quoted) {
      std::size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
      // An item of blanks alone has no first character to find: "a, ,b" gives just "a" and "b".
      if (b != std::string::npos) into.push_back(item.substr(b, e - b + 1));
      item.clear();
      continue;
    }
    item += c;
  }
}

}  // namespace

bool is_mailto(std::string_view text) {
  return text.size() >= 7 && lower(text.substr(0, 7)) == "mailto:";
}

bool parse_mailto(std::string_view url, MailtoUrl& out, std::string& error) {
  out = MailtoUrl();
  if (!is_mailto(url)) {
    error = "not a mailto: URL";
    return false;
  }
  url.remove_prefix(7);
  // The URL is cut at "?", "&" and "=" before anything is unescaped, so a %26 inside a value
  // becomes a plain "&" and does not start another field.
  const std::size_t question = url.find('?');
  std::string text;
  if (!unescape(url.substr(0, question), text, error)) return false;
  if (has_control(text)) {
    error = "an address holds a line end or a control character";
    return false;
  }
  split_addresses(text, out.to);
  if (question == std::string_view::npos) return true;
  std::string_view query = url.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    std::string name, value;
    if (!unescape(pair.substr(0, eq), name, error)) return false;
    // A field without "=" is read as one with an empty value.
    if (!unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), value,
                  error))
      return false;
    name = lower(name);
    // Handled ahead of the control character check, because a body may hold line ends.
    if (name == "body") {
      if (out.body) {
        error = "body= is there twice";
        return false;
      }
      out.body = value;
      continue;
    }
    if (has_control(value) || has_control(name)) {
      error = name + "= holds a line end or a control character";
      return false;
    }
    // Addresses add to those already there, so to= extends the list before "?" and a repeated cc=
    // is joined to the first.
    if (name == "to")
      split_addresses(value, out.to);
    else if (name == "cc")
      split_addresses(value, out.cc);
    else if (name == "bcc")
      split_addresses(value, out.bcc);
    else if (name == "subject") {
      // Tests presence and not content: an empty subject= counts, and a second one after it is
      // refused.
      if (out.subject) {
        error = "subject= is there twice";
        return false;
      }
      out.subject = value;
    } else {
      out.fields.emplace_back(name, value);
    }
  }
  return true;
}

}  // namespace mail
