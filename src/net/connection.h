// connection.h -- opening and closing a connection, and setting iotimeout.
#pragma once

#include <cstdint>

#include "net/socket_service.h"

namespace tegamix::net {

// Stores seconds in iotimeout when it is from 30 to 300, else 60.
void set_iotimeout(std::int32_t seconds) noexcept;

// Connects to host (dotted-decimal, connected to directly; otherwise a name,
// whose addresses are tried in order) at the low 16 bits of port. Returns
// the connected socket holding one start of the socket service, or
// no_socket, leaving nothing behind.
Socket open_connection(const char* host, std::int32_t port) noexcept;

// Shuts the socket down, closes it and releases one start of the service;
// returns what closing gave (0 or -1).
std::int32_t close_connection(Socket s) noexcept;

}  // namespace tegamix::net
