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

class Transport {
 public:
  enum class Result { ok, closed, timed_out, failed };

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
};

// What a result means, for a message.
const char* describe(Transport::Result result);

}  // namespace mail
