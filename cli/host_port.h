// host_port.h -- the one reading of a server argument: HOST, HOST:PORT,
// [V6ADDRESS] or [V6ADDRESS]:PORT, and a bare IPv6 address.
#pragma once

#include <string>
#include <string_view>

namespace cli {

struct HostPort {
  std::string host;  // without brackets
  int port = 0;
};

// Reads `text`; a missing port is `default_port`, and 0 there means the port
// is required. False with `why` set when the text is none of the forms or
// the port is not 1 to 65535.
bool read_host_port(std::string_view text, int default_port, HostPort& into, std::string& why);

}  // namespace cli
