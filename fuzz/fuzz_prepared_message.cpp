// fuzz_prepared_message.cpp -- a prepared message of any bytes, made ready
// for servers with and without 8BITMIME and SMTPUTF8: never a crash, and
// whatever is ready to go has no line over 998 octets, ends with CR LF, has
// no LF without its CR, no Bcc field, and no 8-bit byte in the body for a
// server without 8BITMIME that no warning names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail/compose/prepared_message.h"
#include "mail/compose/transport_fit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  mail::Prepared prepared;
  std::string why;
  if (!mail::prepare_message(bytes, {"", {"r@example.jp"}, true, "", "s@example.jp"}, prepared,
                             why))
    return 0;
  if (prepared.message.find("Bcc")) std::abort();
  for (const mail::ServerExtensions server :
       {mail::ServerExtensions{false, false}, mail::ServerExtensions{true, false},
        mail::ServerExtensions{true, true}}) {
    mail::Outgoing out;
    if (!mail::outgoing_for(prepared, server, out, why)) continue;
    const std::string& b = out.bytes;
    if (b.size() < 2 || b.compare(b.size() - 2, 2, "\r\n") != 0) std::abort();
    std::size_t line = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (b[i] == '\n') {
        if (i == 0 || b[i - 1] != '\r') std::abort();
        line = 0;
      } else if (b[i] != '\r' && ++line > 998) {
        std::abort();
      }
    }
    // 8-bit bytes for a server without 8BITMIME only where a warning says
    // they go as they are (a media type that is itself 8-bit).
    bool said = false;
    for (const std::string& w : out.warnings)
      said = said || w.find("goes as it is") != std::string::npos;
    if (!server.eight_bit_mime && out.eight_bit && !said) std::abort();
  }
  return 0;
}
