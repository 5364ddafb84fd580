// account.h -- the user's accounts file, so that nobody types a server's
// settings each time. INI-style:
//
//   [work]
//   from = 佐藤 花子 <hanako@example.jp>
//   user = hanako@example.jp
//   password-command = pass show mail/work
//   smtp-host = smtp.example.jp       (port 587, STARTTLS)
//   imap-host = imap.example.jp       (port 993, TLS)
//
// A key with a protocol's prefix (smtp-, pop3-, imap-) is for that protocol
// alone and wins over the key without it.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace mail {

struct Account {
  std::string name;
  std::string path;  // the file it came from, for messages
  std::map<std::string, std::string> values;

  // `key` for `protocol` ("smtp", "pop3", "imap"): "smtp-host" before "host";
  // empty when neither is set.
  std::string get(std::string_view protocol, std::string_view key) const;
};

// The keys an account may set, without prefix.
bool known_account_key(std::string_view key);

// The section `name` of an accounts file's text; false with `error` (naming
// the line) when the text is malformed, sets an unknown key, or has no such
// section.
bool parse_account(std::string_view text, const std::string& name, Account& account,
                   std::string& error);

// Reads the account `name` from the user's accounts file, which is refused
// when group or others may read it.
bool load_account(const std::string& name, Account& account, std::string& error);

namespace platform {
// $XDG_CONFIG_HOME/tegamix/accounts (~/.config when unset); on Windows
// %APPDATA%\tegamix\accounts. Empty when there is no such place.
std::string accounts_path();
}  // namespace platform

}  // namespace mail
