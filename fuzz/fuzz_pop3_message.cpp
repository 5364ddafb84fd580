// fuzz_pop3_message.cpp -- a POP3 message's lines, fed in pieces of any
// size: never a crash, and once the line "." came, what is stored is the
// message as a plain reading of the whole input gives it (line by line, one
// CR before each LF dropped, a leading dot taken away).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail/protocols/pop3.h"

namespace {

// The whole input read at once: the stored message, and whether "." ended it.
bool reference(std::string_view wire, std::string& out) {
  for (;;) {
    const std::size_t lf = wire.find('\n');
    if (lf == std::string_view::npos) return false;
    std::string_view line = wire.substr(0, lf);
    wire.remove_prefix(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '.') {
      if (line.size() == 1) return true;
      line.remove_prefix(1);
    }
    out.append(line);
    out += '\n';
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = data[0] % 16 + 1;
  const std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string stored;
  auto sink = mail::sink_of([&](std::string_view bytes) { return stored.append(bytes), true; });
  mail::pop3::MessageLines lines(sink);
  // Pieces as a reader hands them: never past a line's LF.
  std::size_t at = 0;
  while (at < wire.size() && !lines.finished()) {
    std::size_t take = std::min(piece, wire.size() - at);
    const std::size_t lf = wire.substr(at, take).find('\n');
    if (lf != std::string_view::npos) take = lf + 1;
    lines.feed(wire.substr(at, take), wire[at + take - 1] == '\n');
    at += take;
  }
  std::string want;
  const bool ended = reference(wire, want);
  if (lines.finished() != ended) std::abort();
  if (ended && stored != want) std::abort();
  return 0;
}
