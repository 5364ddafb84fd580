// socket_service.h -- what the library asks of the platform's sockets.
//
// IPv4 stream sockets in the platform's default blocking mode, with no
// socket options. One backend per platform (posix/, win32/), picked by the
// build. Every operation reports through its result and never raises a
// signal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "net/io_timeout.h"

namespace tegamix::net {

// A socket number as the caller holds it; -1 is no socket.
using Socket = std::int32_t;
inline constexpr Socket no_socket = -1;

// An IPv4 address in network byte order, as it goes into a socket address.
using Ipv4 = std::uint32_t;

// Result of receive and send operations that would have had to block.
inline constexpr std::int64_t would_block = -2;

// The platform's socket service: one start per successful opensock, one
// release per closesock and per failed opensock. Nothing on POSIX.
bool start_service() noexcept;
void release_service() noexcept;

// A new blocking IPv4 stream socket, or no_socket.
Socket open_stream() noexcept;

// host as a dotted-decimal IPv4 address, as the platform's inet_addr reads
// it. False when it is not one, 255.255.255.255 included (it cannot be told
// from the failure value and so is a name).
bool parse_dotted(const char* host, Ipv4* address) noexcept;

// Calls visit for each IPv4 address of the name host, in the resolver's
// order, until visit returns true. Returns false when the name could not be
// resolved.
using AddressVisitor = bool (*)(void* context, Ipv4 address);
bool for_each_address(const char* host, AddressVisitor visit, void* context) noexcept;

// One connection attempt; true when connected.
bool connect_to(Socket s, Ipv4 address, std::uint16_t port) noexcept;

// Ends both directions; the result is not reported.
void shutdown_both(Socket s) noexcept;
// Closes the socket: 0, or -1 when closing failed or the number is no open
// socket (a descriptor that is no socket is left alone).
std::int32_t close_socket(Socket s) noexcept;

// Readiness waits on the socket alone, each lasting w. False when the time
// ran out; a failed wait counts as ready (the operation that follows meets
// the failure). An interrupted wait goes on for the time that remains.
bool wait_readable(Socket s, WaitTime w) noexcept;
bool wait_writable(Socket s, WaitTime w) noexcept;

// Copies up to n bytes that have already arrived, without taking them and
// without blocking: the count (at least 1), 0 when the peer has closed and
// nothing is left, would_block when nothing has arrived, -1 on failure.
std::int64_t peek_arrived(Socket s, byte* data, std::size_t n) noexcept;

// Takes up to n bytes (n >= 1), blocking until at least one is there: the
// count, 0 when the peer has closed, -1 on failure. After a peek that saw k
// bytes, taking k or fewer returns at once.
std::int64_t receive(Socket s, byte* data, std::size_t n) noexcept;

// Hands up to n bytes to the connection without blocking and without a
// signal: the count it took (0 only when n is 0), would_block when it takes
// nothing now, -1 on failure.
std::int64_t send_some(Socket s, const byte* data, std::size_t n) noexcept;

}  // namespace tegamix::net
