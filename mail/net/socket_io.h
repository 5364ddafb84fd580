// socket_io.h -- the byte-level socket calls under the plain transport, one
// backend per platform (posix/, win32/), on a socket the library opened.
#pragma once

#include <cstddef>
#include <string>

namespace mail::platform {

enum class Ready { yes, timed_out, failed };

// Waits until the socket can be read (or written), at most `ms` milliseconds.
Ready wait_readable(int sock, long long ms);
Ready wait_writable(int sock, long long ms);
// One receive: the count (> 0), 0 when the peer closed, -1 on failure.
long long receive_some(int sock, char* into, std::size_t size);
// One send: the count taken, or -1 on failure.
long long send_some(int sock, const char* bytes, std::size_t size);
// The system's words for the last socket failure.
std::string socket_error();

// What has come on the socket, looked at without taking it or waiting.
enum class Waiting { data, nothing, closed, failed };
Waiting peek(int sock);

}  // namespace mail::platform
