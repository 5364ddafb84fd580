/*
 * Checks that a host resolves, inside its own Winsock session.
 */
#include <winsock2.h>

#include "host_lookup.h"

bool host_resolves(const char* host) {
  WSADATA data;
  if (WSAStartup(0x0002, &data) != 0) return false;
  // Numeric addresses skip the name lookup.
  const bool found = inet_addr(host) != INADDR_NONE || gethostbyname(host) != nullptr;
  WSACleanup();
  return found;
}
