/*
 * Waits on, reads, writes and peeks at a Winsock socket held as an int, with select doing the
 * waiting and -1 standing for a failed transfer.
 */
#include <winsock2.h>

#include <string>

#include "mail/net/socket_io.h"

namespace mail::platform {
namespace {

Ready wait_for(int sock, bool write, long long ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(sock), &set);
  if (ms < 0) ms = 0;
  // Split into seconds and microseconds: 1500 ms gives 1 and 500000.
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  const int r = ::select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv);
  if (r > 0) return Ready::yes;
  return r == 0 ? Ready::timed_out : Ready::failed;
}

}  // namespace

Ready wait_readable(int sock, long long ms) { return wait_for(sock, false, ms); }
Ready wait_writable(int sock, long long ms) { return wait_for(sock, true, ms); }

long long receive_some(int sock, char* into, std::size_t size) {
  // recv takes an int length, so a larger size is cut to 0x7fffffff.
  const int n = ::recv(static_cast<SOCKET>(sock), into,
                       size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long long send_some(int sock, const char* bytes, std::size_t size) {
  const int n = ::send(static_cast<SOCKET>(sock), bytes,
                       size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

std::string socket_error() { return "Winsock error " + std::to_string(::WSAGetLastError()); }

// The zero wait keeps recv from blocking; MSG_PEEK leaves the byte queued, and a readable socket
// that yields 0 has been closed.
Waiting peek(int sock) {
  if (wait_for(sock, false, 0) != Ready::yes) return Waiting::nothing;
  char byte;
  const int n = ::recv(static_cast<SOCKET>(sock), &byte, 1, MSG_PEEK);
  if (n > 0) return Waiting::data;
  return n == 0 ? Waiting::closed : Waiting::failed;
}

}  // namespace mail::platform
