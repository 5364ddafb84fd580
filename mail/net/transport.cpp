/*
 * Turns a transport's result into words for a message; a value outside the enum falls past the
 * switch and comes back as "?".
 */
#include "mail/net/transport.h"

namespace mail {

const char* describe(Transport::Result result) {
  switch (result) {
    case Transport::Result::ok:
      return "done";
    case Transport::Result::closed:
      return "the server closed the connection";
    case Transport::Result::timed_out:
      return "no reply in time";
    case Transport::Result::failed:
      return "the connection failed";
    case Transport::Result::too_long:
      return "a line too long";
  }
  return "?";
}

}  // namespace mail
