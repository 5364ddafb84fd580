// resolver_seam.h -- lets tests answer name lookups themselves, so that a
// name with several addresses needs no resolver off the machine.
#pragma once

#include "net/socket_service.h"

namespace tegamix::net::testing {

// Called instead of the platform's resolver (getaddrinfo, gethostbyname),
// with for_each_address's contract.
using Resolver = bool (*)(const char* host, AddressVisitor visit, void* context);
// nullptr restores the platform's resolver.
void set_resolver(Resolver resolve) noexcept;

}  // namespace tegamix::net::testing
