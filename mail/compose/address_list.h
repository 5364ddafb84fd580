// address_list.h -- the addresses that an address field of a prepared
// message names (To, Cc, Bcc, From, Sender): "a@x, Name <b@y>, group: c@z;",
// with quoted strings, comments and encoded words in display names passed
// over, for the envelope.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mail {

struct ListedAddress {
  std::string address;  // local@domain, without brackets
  bool ascii = true;    // false: only a server with SMTPUTF8 takes it
};

// The addresses in order; an element without "@" (a lone name, an empty
// group) is left out.
std::vector<ListedAddress> listed_addresses(std::string_view value);

}  // namespace mail
