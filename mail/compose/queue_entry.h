// queue_entry.h -- a message kept to be sent later, with all that sending it
// takes but the secrets: the envelope, the server and how to reach it, and
// where the password or token is to be read from when it goes. Written as a
// small header of "key: value" lines, a blank line and the message; the
// header gives the message's size and SHA-256, so that a cut or altered
// entry is refused rather than sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

struct QueueEntry {
  std::int64_t queued_us = 0;  // when, in microseconds since 1970 (UTC)
  std::string account;         // the account it was sent for, or empty
  std::string host;
  int port = 0;
  std::string security;  // "automatic", "starttls" or "tls"
  std::string cafile, fingerprint, user;
  // Where the secret comes from when it is sent; never the secret itself.
  std::string password_file, password_command, oauth2_token_file;
  bool allow_plain_auth = false;
  int timeout = 60;  // seconds, each wait for the server
  std::string sender;
  std::vector<std::string> recipients;  // every one, those of Bcc too
  std::string message;                  // CR LF lines, Bcc dropped, not dot-stuffed
};

// The entry as stored. Values holding a line end (or "%") are escaped.
std::string write_queue_entry(const QueueEntry& entry);

// Reads an entry back; false with `error` when it is damaged: cut short,
// longer than its size, its digest not the message's, a line or value that
// is none of the format's, or something needed missing.
bool read_queue_entry(std::string_view bytes, QueueEntry& out, std::string& error);

// The Subject of the entry's message as it stands (unfolded), or empty.
std::string queued_subject(const QueueEntry& entry);

}  // namespace mail
