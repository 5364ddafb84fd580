// plain_transport.h -- the plain byte stream on a socket that is connected
// already (tcp_connect.h makes it).
#pragma once

#include <memory>

#include "mail/net/transport.h"

namespace mail {

// A transport over the socket; it closes it with closesock when destroyed.
std::unique_ptr<Transport> plain_transport(int sock, Patience patience);

}  // namespace mail
