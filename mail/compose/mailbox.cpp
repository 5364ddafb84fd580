/*
 * Splits what the user typed into a display name and an address, and writes lists of mailboxes as
 * folded header fields. The address is checked when it is read, since address_field puts it
 * between angle brackets without looking at it again. The names that go out come from the caller's
 * WordText list, matched to the mailboxes by index, and not from Mailbox::display.
 */
#include "mail/compose/mailbox.h"

namespace mail {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool address_ok(std::string_view a, std::string& why) {
  // Splitting at the last "@" leaves an earlier one in the local part, where the loop below
  // refuses it: "a@b@c" gives "a@b" and "c".
  const std::size_t at = a.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == a.size()) {
    why = "an address needs a name and a domain around its \"@\"";
    return false;
  }
  std::string_view domain = a.substr(at + 1);
  // The brackets of a domain literal are taken off because the loop refuses them. An empty "[]"
  // keeps its brackets and so fails there.
  if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']')
    domain = domain.substr(1, domain.size() - 2);
  for (std::string_view part : {a.substr(0, at), domain}) {
    for (char ch : part) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c <= 0x20 || c >= 0x7F) {
        why = c >= 0x80 ? "an address must be ASCII (the display name need not)"
                        : "an address holds a space or a control character";
        return false;
      }
      if (std::string_view("<>()[],;:\"\\@").find(ch) != std::string_view::npos) {
        why = std::string("an address holds \"") + ch + "\"";
        return false;
      }
    }
  }
  return true;
}

bool atext(char c) {
  // A period is not among these, so a name such as "Sales Dept." goes out quoted.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Atoms separated by single spaces go out as they are.
bool atoms(std::string_view s) {
  // Readers may fold runs of spaces between atoms into one, so a name with such runs, or with
  // spaces at its ends, has to be quoted.
  if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.find("  ") != std::string_view::npos)
    return false;
  for (char c : s)
    if (c != ' ' && !atext(c)) return false;
  return true;
}

}  // namespace

bool parse_mailbox(std::string_view text, Mailbox& mailbox, std::string& why) {
  const std::string_view t = trimmed(text);
  std::string_view address = t, display;
  if (!t.empty() && t.back() == '>') {
    const std::size_t open = t.rfind('<');
    if (open == std::string_view::npos) {
      why = "a \">\" without its \"<\"";
      return false;
    }
    // The 2 stands for both brackets: in "A <b@c>", 7 long with "<" at 2, the address is the 3
    // characters from 3.
    address = t.substr(open + 1, t.size() - open - 2);
    display = trimmed(t.substr(0, open));
  }
  // From here on a false return leaves the address empty, though the display name may be set
  // already.
  mailbox = Mailbox{};
  if (display.size() >= 2 && display.front() == '"' && display.back() == '"') {
    display = display.substr(1, display.size() - 2);
    for (std::size_t i = 0; i < display.size(); ++i) {
      // A backslash gives way to the character after it, so \" becomes a bare quote; one at the
      // very end stays as it is.
      if (display[i] == '\\' && i + 1 < display.size()) ++i;
      mailbox.display += display[i];
    }
  } else {
    mailbox.display.assign(display);
  }
  for (char c : mailbox.display) {
    if (control(static_cast<unsigned char>(c))) {
      why = "a display name holds a line end or a control character";
      return false;
    }
  }
  if (!address_ok(address, why)) return false;
  mailbox.address.assign(address);
  return true;
}

void add_display_name(FieldLines& field, const WordText& name) {
  const std::string& s = name.bytes;
  if (s.empty()) return;
  if (atoms(s)) return add_plain(field, s);
  if (plain_field_text(s)) {
    std::string quoted = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    // Added as a single token, so no fold can fall inside the quotes.
    return field.add(quoted + "\"");
  }
  add_words(field, name);
}

std::string address_field(std::string_view name, const std::vector<Mailbox>& mailboxes,
                          const std::vector<WordText>& names) {
  FieldLines field(name);
  for (std::size_t i = 0; i < mailboxes.size(); ++i) {
    const bool last = i + 1 == mailboxes.size();
    auto add_mailbox = [&](FieldLines& to) {
      // With fewer names than mailboxes, the remaining ones go out as bare addresses.
      if (i < names.size()) add_display_name(to, names[i]);
      to.add("<" + mailboxes[i].address + ">");
      if (!last) to.append(",");
    };
    // A mailbox that fits on a line of its own starts one rather than be cut.
    FieldLines alone("");
    add_mailbox(alone);
    const std::string one = alone.finish();
    const std::size_t width = one.size() - 4;  // ":", the space, CR LF
    // A CR LF before the end means the mailbox had to be folded even by itself; it then simply
    // continues on the current line.
    if (one.find("\r\n") == one.size() - 2 && width > field.room()) field.new_line();
    add_mailbox(field);
  }
  return field.finish();
}

}  // namespace mail
