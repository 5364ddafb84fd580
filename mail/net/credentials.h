// credentials.h -- where a password or token comes from, and the rule for
// where it may go. A secret is never printed, logged or stored by the tool.
#pragma once

#include <string>

namespace mail {

// The places a password is looked for, in this order: a file (its first
// line; refused when others may read it), a command (its first output line),
// the environment, and last a prompt on the terminal without echo.
struct SecretSource {
  std::string file;
  std::string command;
  std::string environment = "TEGAMIX_PASSWORD";
  std::string prompt;  // e.g. "Password for alice@example.jp: "; empty: no prompt
};

// The secret; false with `error` saying why there is none (never the secret).
bool read_secret(const SecretSource& source, std::string& secret, std::string& error);

// A whole file, refused when group or others may read it (for the accounts
// file); false with `error` naming the file.
bool read_private_file(const std::string& path, std::string& text, std::string& error);

// A file's first line, the file refused when group or others may read it
// (for password and token files).
bool read_private_first_line(const std::string& path, std::string& line, std::string& error);

// Whether credentials may go over this connection: encrypted, or to a
// loopback address, or the user said so. False with `error` saying why not.
bool may_send_credentials(bool encrypted, bool loopback, bool allow_plain, const std::string& peer,
                          std::string& error);

// Wipes a secret's bytes before its memory is given back.
void forget(std::string& secret);

namespace platform {

// Whether only the file's owner may read it; false with the reason (the
// mode that lets group or others read it; on Windows, the access list's
// entry that lets another user or group read it).
bool only_owner_reads(const std::string& path, std::string& why);
// Runs a command through the system's shell and takes all its output; false
// with the reason when it cannot run or exits with a status other than 0
// (the output is given even then, to be wiped). The command does not see
// the environment variable `hidden` (a secret of this process's own).
bool command_output(const std::string& command, const std::string& hidden, std::string& out,
                    std::string& error);
// Asks on the terminal without echo; false when there is no terminal.
bool prompt_hidden(const std::string& prompt, std::string& answer);

}  // namespace platform
}  // namespace mail
