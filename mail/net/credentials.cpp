// credentials.cpp -- the order of a secret's sources, and the plain-text rule.
#include "mail/net/credentials.h"

#include <cstdlib>

#include "mail/core/file_text.h"
#include "mail/core/platform.h"

namespace mail {
namespace {

// Without a line feed, find gives npos and substr takes the whole text. "abc\r\n" and "abc" both
// give "abc".
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

void forget(std::string& secret) {
  // Writes through a volatile pointer must be carried out, so the compiler cannot drop them as
  // stores to memory nobody reads again. They come before clear, which would set the size to 0 and
  // leave the loop nothing to wipe.
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

bool read_private_file(const std::string& path, std::string& text, std::string& error) {
  std::string why;
  if (!platform::only_owner_reads(path, why)) {
    error = path + ": " + why;
    return false;
  }
  if (!platform::read_file(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

bool read_private_first_line(const std::string& path, std::string& line, std::string& error) {
  std::string bytes;
  if (!read_private_file(path, bytes, error)) return false;
  // The secret now lies in two buffers, the raw bytes and the converted text; each is wiped as
  // soon as the next step has taken what it needs.
  std::string text = user_file_text(bytes);
  forget(bytes);
  line = first_line(text);
  forget(text);
  if (line.empty()) {
    error = path + " holds no secret on its first line";
    return false;
  }
  return true;
}

// The first source that is configured decides: a file or command that fails ends the search with
// its error, and no later source is tried.
bool read_secret(const SecretSource& source, std::string& secret, std::string& error) {
  if (!source.file.empty()) return read_private_first_line(source.file, secret, error);
  if (!source.command.empty()) {
    std::string out, why;
    const bool ran = platform::command_output(source.command, source.environment, out, why);
    secret = first_line(out);
    forget(out);
    // A command that ran well but gave an empty first line has left no reason in why, so one is
    // supplied here.
    if (ran && secret.empty()) why = "printed no password";
    if (!ran || secret.empty()) {
      // A failed command may still have printed something, so its first line is wiped rather than
      // left with the caller.
      forget(secret);
      error = "the password command " + why;
      return false;
    }
    return true;
  }
  // A variable that is set but empty counts as not set, and the search goes on to the prompt.
  if (std::string value;
      platform::environment(source.environment.c_str(), value) && !value.empty()) {
    secret = std::move(value);
    return true;
  }
  // When nothing could be asked, control falls through to the general advice below; an empty
  // answer gets its own message.
  if (!source.prompt.empty() && platform::prompt_hidden(source.prompt, secret)) {
    if (!secret.empty()) return true;
    error = "no password was typed";
    return false;
  }
  error = "no password: give --password-file FILE or --password-command CMD, set " +
          source.environment + ", or run on a terminal to be asked";
  return false;
}

bool may_send_credentials(bool encrypted, bool loopback, bool allow_plain, const std::string& peer,
                          std::string& error) {
  if (encrypted || loopback || allow_plain) return true;
  error = "the connection to " + peer +
          " is not encrypted, so the password is not sent (the server offers no STARTTLS; "
          "use --tls, or --allow-plain-auth if the network between is yours)";
  return false;
}

}  // namespace mail
