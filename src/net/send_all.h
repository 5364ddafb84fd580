// send_all.h -- handing a whole buffer to a connection, each wait bounded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "net/socket_service.h"

namespace tegamix::net {

// Sends n bytes on a socket the caller has already waited for once. Whenever
// the connection takes only part, waits again for writability (the full w
// each time) and goes on. Returns the number of bytes that went: n when all
// went, fewer when a wait timed out or a send failed after some went; -1
// when nothing went because the send failed or the wait timed out. n == 0
// makes one send of 0 bytes and returns 0 (-1 if that send fails).
std::int64_t send_all(Socket s, const byte* data, std::size_t n, WaitTime w) noexcept;

}  // namespace tegamix::net
