#include "mail/compose/address_list.h"

namespace mail {
namespace {

std::string trimmed(std::string s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

void take(std::string element, std::string angle, bool had_angle, std::vector<ListedAddress>& out) {
  std::string a = trimmed(had_angle ? angle : element);
  // An old source route ("@relay:user@host") names the relay first.
  if (!a.empty() && a[0] == '@') {
    const std::size_t colon = a.find(':');
    a = colon == std::string::npos ? std::string() : a.substr(colon + 1);
  }
  if (a.find('@') == std::string::npos) return;
  ListedAddress l{a, true};
  for (char c : a)
    if (static_cast<unsigned char>(c) >= 0x80) l.ascii = false;
  out.push_back(std::move(l));
}

}  // namespace

std::vector<ListedAddress> listed_addresses(std::string_view value) {
  std::vector<ListedAddress> out;
  std::string element, angle;  // outside and inside <>, comments and quotes dropped
  bool in_angle = false, had_angle = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') {
      // A quoted string: part of an address's local part only when it is
      // the address itself ("a b"@x); as a display name it goes unused.
      std::string quoted = "\"";
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) quoted += value[i++];
        quoted += value[i];
      }
      quoted += '"';
      (in_angle ? angle : element) += quoted;
    } else if (c == '(') {
      int depth = 1;
      for (++i; i < value.size() && depth > 0; ++i) {
        if (value[i] == '\\')
          ++i;
        else if (value[i] == '(')
          ++depth;
        else if (value[i] == ')')
          --depth;
      }
      --i;
      (in_angle ? angle : element) += ' ';
    } else if (c == '<' && !in_angle) {
      in_angle = had_angle = true;
      angle.clear();
    } else if (c == '>' && in_angle) {
      in_angle = false;
    } else if (!in_angle && c == ':') {
      element.clear();  // a group's name
    } else if (!in_angle && (c == ',' || c == ';')) {
      take(element, angle, had_angle, out);
      element.clear();
      angle.clear();
      had_angle = false;
    } else if (c != '\r' && c != '\n') {
      (in_angle ? angle : element) += c;
    }
  }
  take(element, angle, had_angle, out);
  return out;
}

}  // namespace mail
