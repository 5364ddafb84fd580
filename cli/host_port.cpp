/*
 * Splits a server argument into host and port without looking anything up. A leading bracket
 * decides the form first; otherwise the number of colons tells a port from a bare IPv6 address.
 * Host and port are then checked the same way for every form.
 */
#include "host_port.h"

namespace cli {
namespace {

bool read_port(std::string_view digits, int& port) {
  // Five digits at most keep the sum at 99999 or less, so it cannot overflow; "00080" still reads
  // as 80.
  if (digits.empty() || digits.size() > 5) return false;
  port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535;
}

}  // namespace

bool read_host_port(std::string_view text, int default_port, HostPort& into, std::string& why) {
  std::string_view host = text, port;
  bool has_port = false;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // A bracket closing at index 1 is "[]", an address with nothing in it.
    if (close == std::string_view::npos || close == 1) {
      why = "an IPv6 address in brackets wants its closing bracket: [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        why = "only :PORT may follow [ADDRESS]";
        return false;
      }
      port = rest.substr(1);
      has_port = true;
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    // Two colons or more without brackets: an IPv6 address without a port.
    if (text.find(':') == colon) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      has_port = true;
    }
  }
  if (host.empty() || host.find_first_of(" \t\r\n/[]") != std::string_view::npos) {
    why = "no host name in '" + std::string(text) + "'";
    return false;
  }
  // read_port writes into.port even for a number it refuses, so `into` means nothing after false.
  if (has_port ? !read_port(port, into.port) : default_port == 0) {
    why = has_port ? "the port is a number from 1 to 65535" : "HOST:PORT wanted";
    return false;
  }
  if (!has_port) into.port = default_port;
  into.host = std::string(host);
  return true;
}

}  // namespace cli
