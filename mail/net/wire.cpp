/*
 * Wraps one library socket for line-based talk with a server. The sending methods compare the
 * count the library reports with the length the converted data should have, so a short write
 * counts as failure. open sets sock_, and -1 there means no connection.
 */
#include "mail/net/wire.h"

#include <cstring>

#include "tegamix.h"
#include "mail/core/library.h"

namespace mail {

bool Wire::open(const std::string& host, int port, int seconds) {
  sock_ = ::opensock(host.c_str(), port, seconds);
  return sock_ != -1;
}

Wire::~Wire() { close(); }

void Wire::close() {
  // Resetting to -1 makes a second close, such as the destructor's after an explicit one, do
  // nothing.
  if (sock_ != -1) ::closesock(sock_);
  sock_ = -1;
}

bool Wire::send(std::string_view sjis) {
  const std::string text(sjis);
  // sendjis converts by itself, so its count is held against the converted length, not the
  // input's: a lone two-byte character takes 8 bytes with its escape sequences.
  const std::size_t expected = lib::shift2jis(text).size();
  const int sent = ::sendjis(sock_, text.c_str());
  return sent >= 0 && static_cast<std::size_t>(sent) == expected;
}

bool Wire::send_base64(std::string_view sjis) {
  const std::string text(sjis);
  const std::size_t expected = lib::bencode(lib::shift2jis(text)).size();
  const int sent = ::sendjis64(sock_, text.c_str());
  return sent >= 0 && static_cast<std::size_t>(sent) == expected;
}

bool Wire::send_file_base64(const std::string& path, unsigned size) {
  const int done = ::sendsockfile64(sock_, path.c_str(), size);
  return done >= 0 && static_cast<unsigned>(done) == size;
}

bool Wire::read_line(std::string& line) {
  // Room for the longest line the library reads (4001 bytes) and its NUL.
  constexpr std::size_t capacity = 4100;
  // The last byte stays outside the stated capacity as a NUL, so strlen has an end even if the
  // library writes none.
  buffer_.assign(capacity + 1, 'x');
  buffer_[capacity] = '\0';
  const int n = ::recvsockoneline(sock_, buffer_.data());
  if (n < 0) return false;
  line.assign(buffer_.data(), std::strlen(buffer_.data()));
  return true;
}

std::string printable(std::string_view text) {
  std::string r;
  for (char c : text) r += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return r;
}

}  // namespace mail
