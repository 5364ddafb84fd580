// transport.h -- a byte stream to a server: what the protocol conversations
// read and write. The plain one runs on the library's socket
// (plain_transport.h); an encrypted one wraps a plain one (tls_transport.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "mail/net/patience.h"

namespace mail {

struct TlsFacts;  // trace.h

// How a read or a write ended, one word for every reader of a server: the
// transport, the line reader above it and the IMAP reader above that.
enum class Io {
  ok,
  closed,     // the server closed the connection
  timed_out,  // no byte within the wait, or the reply not whole by its deadline
  failed,     // the connection failed, or a sink refused bytes
  too_long,   // no line end within the limit (the readers of lines)
};

class Transport {
 public:
  using Result = Io;

  virtual ~Transport() = default;
  // Reads what has come, at most `size` bytes, into `into` and sets `got`
  // (ok); waits at most the transport's wait and never past `deadline`.
  virtual Result read_some(char* into, std::size_t size, std::size_t& got,
                           Clock::time_point deadline) = 0;
  // Sends every byte, or fails.
  virtual Result write_all(std::string_view bytes, Clock::time_point deadline) = 0;
  // Why the last call failed, in words, for a message.
  virtual std::string error() const = 0;
  // The library's socket under a plain stream, for the library's own upload
  // with its progress; -1 when the stream is encrypted.
  virtual int plain_socket() const { return -1; }
  // What the TLS handshake settled; false for a plain stream.
  virtual bool tls_facts(TlsFacts& facts) const {
    (void)facts;
    return false;
  }
};

// What a transport's result means, for a message.
const char* describe(Transport::Result result);

}  // namespace mail
