// fake_resolver.h -- the tests' answers to name lookups, through the
// resolver seam of either socket backend: "two.test" (and 255.255.255.255)
// have the addresses a test puts in fake_addresses; every name asked is
// recorded.
#pragma once

#include <string>
#include <vector>

#include "net/resolver_seam.h"

namespace tegamix_test {

inline std::vector<std::string> asked;
inline std::vector<tegamix::net::Ipv4> fake_addresses;

inline bool fake_resolve(const char* host, tegamix::net::AddressVisitor visit, void* context) {
  asked.push_back(host);
  if (std::string(host) != "two.test" && std::string(host) != "255.255.255.255") return false;
  for (const tegamix::net::Ipv4 a : fake_addresses)
    if (visit(context, a)) break;
  return true;
}

// Answers lookups while it lives.
struct FakeResolver {
  FakeResolver() {
    asked.clear();
    tegamix::net::testing::set_resolver(fake_resolve);
  }
  ~FakeResolver() { tegamix::net::testing::set_resolver(nullptr); }
};

// An IPv4 address in network byte order.
inline tegamix::net::Ipv4 ipv4(unsigned a, unsigned b, unsigned c, unsigned d) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                  static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
  tegamix::net::Ipv4 v;
  static_assert(sizeof v == 4);
  __builtin_memcpy(&v, bytes, 4);
  return v;
}

}  // namespace tegamix_test
