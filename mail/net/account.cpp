// account.cpp -- reading one account from the accounts file.
#include "mail/net/account.h"

#include "mail/core/file_text.h"
#include "mail/core/platform.h"
#include "mail/net/credentials.h"

namespace mail {
namespace {

// Names without a protocol prefix. A key that is not listed here makes the parser refuse the file,
// so a new setting has to be added here first.
constexpr std::string_view keys[] = {"host",
                                     "port",
                                     "tls",
                                     "user",
                                     "from",
                                     "password-command",
                                     "password-file",
                                     "oauth2-token-file",
                                     "cafile",
                                     "fingerprint",
                                     "allow-plain-auth",
                                     "folder",
                                     "maildir"};
constexpr std::string_view prefixes[] = {"smtp-", "pop3-", "imap-"};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Strips one prefix at most: "smtp-host" passes as "host", but "smtp-imap-host" does not.
bool known_key_with_prefix(std::string_view key) {
  if (known_account_key(key)) return true;
  for (std::string_view p : prefixes)
    if (key.substr(0, p.size()) == p && known_account_key(key.substr(p.size()))) return true;
  return false;
}

}  // namespace

bool known_account_key(std::string_view key) {
  for (std::string_view k : keys)
    if (k == key) return true;
  return false;
}

// A prefixed key wins even when its value is empty, so "smtp-user =" hides "user" for smtp.
std::string Account::get(std::string_view protocol, std::string_view key) const {
  auto it = values.find(std::string(protocol) + "-" + std::string(key));
  if (it != values.end()) return it->second;
  it = values.find(std::string(key));
  return it == values.end() ? std::string() : it->second;
}

// Reads the whole text, even after the wanted section, so a mistake in another account also fails
// the call. On failure the account may hold the values read so far.
bool parse_account(std::string_view text, const std::string& name, Account& account,
                   std::string& error) {
  account.name = name;
  account.values.clear();
  bool found = false, inside = false;
  std::size_t number = 0;
  // A UTF-8 byte order mark, as some editors write, is no part of the text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    // The line is a view into the same characters as the text, so it stays valid when the text
    // moves past it below.
    const std::string_view line = trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    const std::string where = "line " + std::to_string(number);
    // Blank and comment lines are skipped only after being counted, which keeps the numbers in
    // errors right. A "#" or ";" later in a line is part of the value.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // A lone "[" fails here too, so the line has at least two characters when the brackets are
      // cut off below.
      if (line.back() != ']') {
        error = where + ": a section name without its closing ]";
        return false;
      }
      const std::string_view section = trim(line.substr(1, line.size() - 2));
      inside = section == name;
      // Only the wanted section is checked for a second appearance; other names may repeat
      // unnoticed.
      if (inside && found) {
        error = where + ": the account " + name + " is there twice";
        return false;
      }
      found = found || inside;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = where + ": neither [NAME] nor KEY = VALUE";
      return false;
    }
    const std::string key(trim(line.substr(0, eq)));
    if (!known_key_with_prefix(key)) {
      error = where + ": no such setting: " + key;
      return false;
    }
    // Keys of other sections, or before the first one, have been checked by now but are not kept.
    if (!inside) continue;
    // "host" and "smtp-host" are different keys here and may both be set.
    if (account.values.count(key)) {
      error = where + ": " + key + " is set twice";
      return false;
    }
    // The line is split at its first "=", so a value may contain more of them.
    account.values[key] = std::string(trim(line.substr(eq + 1)));
  }
  if (!found) {
    error = "there is no account [" + name + "]";
    return false;
  }
  return true;
}

bool load_account(const std::string& name, Account& account, std::string& error) {
  const std::string path = platform::accounts_path();
  if (path.empty()) {
    error = "no place for an accounts file (neither XDG_CONFIG_HOME nor HOME is set)";
    return false;
  }
  account.path = path;
  std::string bytes;
  if (!read_private_file(path, bytes, error)) return false;
  // The parser's errors name only the line; the path is put in front here.
  if (!parse_account(user_file_text(bytes), name, account, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace mail
