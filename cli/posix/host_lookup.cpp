/*
 * Tells whether a host is a numeric IPv4 address, accepted without a lookup, or a name that
 * resolves to one.
 */
#include <arpa/inet.h>
#include <netdb.h>

#include "host_lookup.h"

bool host_resolves(const char* host) {
  if (inet_addr(host) != INADDR_NONE) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0) return false;
  freeaddrinfo(list);
  return true;
}
