/*
 * Holds one connection of the library and turns its C calls into yes-or-no answers. open() stores
 * the socket that the sends and read_line() use, and close() or the destructor gives it back; -1
 * stands for no socket, which makes a second close() harmless. A send succeeds only when the
 * library reports exactly the number of bytes expected.
 */
#include "mail/wire.h"

#include <cstring>

#include "connection.h"
#include "library.h"

namespace cli::mail {

bool Wire::open(const std::string& host, int port, int seconds) {
  sock_ = connection_open(host.c_str(), port, seconds);
  return sock_ != -1;
}

Wire::~Wire() { close(); }

void Wire::close() {
  if (sock_ != -1) connection_close(sock_);
  sock_ = -1;
}

bool Wire::send(std::string_view sjis) {
  const std::string text(sjis);
  // Counted after the conversion, since the escape sequences of JIS make Japanese text longer than
  // its Shift_JIS form.
  const std::size_t expected = lib::shift2jis(text).size();
  const int sent = connection_send_jis(sock_, text.c_str());
  return sent >= 0 && static_cast<std::size_t>(sent) == expected;
}

bool Wire::send_base64(std::string_view sjis) {
  const std::string text(sjis);
  const std::size_t expected = lib::bencode(lib::shift2jis(text)).size();
  const int sent = connection_send_jis64(sock_, text.c_str());
  return sent >= 0 && static_cast<std::size_t>(sent) == expected;
}

bool Wire::send_file_base64(const std::string& path, unsigned size) {
  const int done = connection_send_file64(sock_, path.c_str(), size);
  return done >= 0 && static_cast<unsigned>(done) == size;
}

bool Wire::read_line(std::string& line) {
  // Room for the longest line the library reads (4001 bytes) and its NUL.
  constexpr std::size_t capacity = 4100;
  buffer_.assign(capacity + 1, 'x');
  // The last byte is a NUL, so strlen() below ends inside the buffer.
  buffer_[capacity] = '\0';
  const int n = connection_receive_line(sock_, buffer_.data());
  if (n < 0) return false;
  line.assign(buffer_.data(), std::strlen(buffer_.data()));
  return true;
}

bool split_host_port(const std::string& text, std::string& host, int& port) {
  // The last colon parts the port, so "[::1]:25" gives "::1" and 25; ":25" and "host:" are
  // refused.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  port = 0;
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
    // Checked at each digit, so a long row of digits is refused before it can overflow.
    if (port > 65535) return false;
  }
  return port > 0;
}

std::string printable(std::string_view text) {
  std::string r;
  // Without the cast, Shift_JIS bytes from 0x80 up would be negative where char is signed and turn
  // into "?".
  for (char c : text) r += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return r;
}

}  // namespace cli::mail
