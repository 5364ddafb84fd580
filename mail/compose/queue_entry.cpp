/*
 * Turns a queued message into one block of bytes and back. write_queue_entry puts out a version
 * line, "key: value" lines, a blank line and the message as it is; read_queue_entry takes these
 * apart and checks the message against the stated size and SHA-256. The two must stay in step: the
 * reader refuses keys it does not know, so a key added to the writer alone makes new entries
 * unreadable. queued_subject works on an entry already in memory.
 */
#include "mail/compose/queue_entry.h"

#include <cstdio>

#include "mail/compose/message_text.h"
#include "mail/net/sha256.h"

namespace mail {
namespace {

// The reader compares this line whole, so changing it makes entries already stored unreadable.
constexpr std::string_view first_line = "tegamix-queue 1";

// High half of each byte first, in lower case. read_queue_entry compares digests as text, so the
// case matters.
std::string hex_of(const Sha256Digest& d) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A value on one line: "%", CR and LF as %25, %0D and %0A.
std::string escaped(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '%')
      out += "%25";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

bool unescaped(std::string_view v, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '%') {
      out += v[i];
      continue;
    }
    // Near the end of the value this may be shorter than two characters, which matches no escape
    // and is refused. "100%25" gives "100%"; "%0a" in lower case is refused, as the writer never
    // makes it.
    const std::string_view e = v.substr(i + 1, 2);
    if (e == "25")
      out += '%';
    else if (e == "0D")
      out += '\r';
    else if (e == "0A")
      out += '\n';
    else
      return false;
    i += 2;
  }
  return true;
}

// A decimal number of at most 18 digits, nothing else.
bool number(std::string_view v, std::int64_t& out) {
  // Eighteen digits stay below the limit of about 9.2e18 for 64 bits, so the sum below cannot
  // overflow. A sign is refused like any other character that is no digit.
  if (v.empty() || v.size() > 18) return false;
  out = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// Escaping keeps a value from starting a header line of its own: "a\nb" is written as "a%0Ab".
// Keys are written as given.
void line(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(": ").append(escaped(value)).append("\n");
}

}  // namespace

std::string write_queue_entry(const QueueEntry& e) {
  std::string out(first_line);
  out += "\n";
  line(out, "queued", std::to_string(e.queued_us));
  if (!e.account.empty()) line(out, "account", e.account);
  line(out, "host", e.host);
  line(out, "port", std::to_string(e.port));
  line(out, "security", e.security);
  // Left out when empty; the reader then keeps the empty default. Host, security and from are
  // written even when empty, because the reader insists on seeing their keys.
  const std::pair<const char*, const std::string*> optional[] = {
      {"cafile", &e.cafile},
      {"fingerprint", &e.fingerprint},
      {"user", &e.user},
      {"password-file", &e.password_file},
      {"password-command", &e.password_command},
      {"oauth2-token-file", &e.oauth2_token_file}};
  for (const auto& [key, value] : optional)
    if (!value->empty()) line(out, key, *value);
  if (e.allow_plain_auth) line(out, "allow-plain-auth", "yes");
  line(out, "timeout", std::to_string(e.timeout));
  line(out, "from", e.sender);
  for (const std::string& r : e.recipients) line(out, "to", r);
  // Size and digest are those of the message bytes exactly as appended below, without any
  // escaping.
  line(out, "size", std::to_string(e.message.size()));
  line(out, "sha256", hex_of(sha256(e.message)));
  out += "\n";
  out += e.message;
  return out;
}

bool read_queue_entry(std::string_view bytes, QueueEntry& out, std::string& error) {
  out = QueueEntry{};
  // The first empty line ends the header. Line ends inside values are escaped, so none can make an
  // empty line earlier.
  const std::size_t end = bytes.find("\n\n");
  if (end == std::string_view::npos) {
    error = "its header has no end: the entry is cut short";
    return false;
  }
  // The header keeps its last LF, so each pass of the loop finds a line end and `nl` is never
  // npos.
  std::string_view header = bytes.substr(0, end + 1);
  const std::string_view message = bytes.substr(end + 2);
  // -1 means no size line was seen; number() cannot give a negative value.
  std::int64_t size = -1, number_value = 0;
  std::string digest;
  bool seen_queued = false, seen_host = false, seen_port = false, seen_security = false,
       seen_from = false, seen_timeout = false;
  bool first = true;
  while (!header.empty()) {
    const std::size_t nl = header.find('\n');
    const std::string_view l = header.substr(0, nl);
    header.remove_prefix(nl + 1);
    if (first) {
      first = false;
      if (l != first_line) {
        error = "it is no queued message of this version of tegamix";
        return false;
      }
      continue;
    }
    // Only the first ": " divides the line; later ones belong to the value.
    const std::size_t colon = l.find(": ");
    std::string value;
    if (colon == std::string_view::npos || !unescaped(l.substr(colon + 2), value)) {
      error = "its header holds a line that is none of the format's";
      return false;
    }
    const std::string_view key = l.substr(0, colon);
    // The numeric keys share number_value, which is parsed here before the branches below check
    // its range and store it.
    const bool numeric = key == "queued" || key == "port" || key == "timeout" || key == "size";
    if (numeric && !number(value, number_value)) {
      error = "its " + std::string(key) + " is not a number";
      return false;
    }
    // Keys with a plain text value are stored through this pointer. A repeated one overwrites the
    // earlier value, whereas each "to" line adds a recipient.
    std::string* text = key == "account"             ? &out.account
                        : key == "host"              ? &out.host
                        : key == "security"          ? &out.security
                        : key == "cafile"            ? &out.cafile
                        : key == "fingerprint"       ? &out.fingerprint
                        : key == "user"              ? &out.user
                        : key == "password-file"     ? &out.password_file
                        : key == "password-command"  ? &out.password_command
                        : key == "oauth2-token-file" ? &out.oauth2_token_file
                        : key == "from"              ? &out.sender
                        : key == "sha256"            ? &digest
                                                     : nullptr;
    if (text) {
      *text = value;
      // These flags record that the key was there, not that it had a value, so an entry with an
      // empty sender can be read back.
      seen_host = seen_host || key == "host";
      seen_security = seen_security || key == "security";
      seen_from = seen_from || key == "from";
    } else if (key == "queued") {
      out.queued_us = number_value;
      seen_queued = true;
    } else if (key == "port") {
      // Checked while still 64 bits wide: a number of 18 digits would not survive the cast to int.
      if (number_value < 1 || number_value > 65535) {
        error = "its port is out of range";
        return false;
      }
      out.port = static_cast<int>(number_value);
      seen_port = true;
    } else if (key == "timeout") {
      if (number_value < 1 || number_value > 3600) {
        error = "its timeout is out of range";
        return false;
      }
      out.timeout = static_cast<int>(number_value);
      seen_timeout = true;
    } else if (key == "size") {
      size = number_value;
    } else if (key == "allow-plain-auth") {
      // Anything but exactly "yes" leaves plain authentication off.
      out.allow_plain_auth = value == "yes";
    } else if (key == "to") {
      out.recipients.push_back(value);
    } else {
      error = "its header names " + std::string(key) + ", which the format does not know";
      return false;
    }
  }
  if (!seen_queued || !seen_host || !seen_port || !seen_security || !seen_from || !seen_timeout ||
      out.recipients.empty() || size < 0 || digest.empty()) {
    error = "its header lacks what sending it needs";
    return false;
  }
  if (out.security != "automatic" && out.security != "starttls" && out.security != "tls") {
    error = "its security is none of automatic, starttls and tls";
    return false;
  }
  // The size is known not to be negative by now, so the cast keeps its value. Checking length
  // before digest lets the error say how much is there: "size: 500" with 480 bytes reports "480 of
  // 500 bytes".
  if (static_cast<std::uint64_t>(size) != message.size()) {
    error = message.size() < static_cast<std::uint64_t>(size)
                ? "the message is cut short (" + std::to_string(message.size()) + " of " +
                      std::to_string(size) + " bytes)"
                : "more follows the message than its size says";
    return false;
  }
  if (hex_of(sha256(message)) != digest) {
    error = "the message is not what was queued (its SHA-256 differs)";
    return false;
  }
  // The message is filled in only after every check has passed. On an earlier return the other
  // members of `out` may already be set.
  out.message = std::string(message);
  return true;
}

std::string queued_subject(const QueueEntry& entry) {
  // The header alone: the body may be large.
  const std::size_t end = entry.message.find("\r\n\r\n");
  const MessageText m = split_message(
      std::string_view(entry.message).substr(0, end == std::string::npos ? end : end + 4));
  const RawField* f = m.find("Subject");
  return f ? f->value() : std::string();
}

}  // namespace mail
