// fuzz_filter_stream.cpp -- every filter in blocks on any text against one
// call on the whole text: the first byte picks the filter, the second the
// block size and the third the size of the pieces the text is handed over
// in; the rest is the text, up to its first NUL byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail/mime/filter_stream.h"
#include "mail/core/library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const names[] = {
      "bencode",   "bdecode",      "subbase64",    "jis2shift",    "subjisoneline",
      "shift2utf", "utf2shift",    "subutf8bit",   "shift2jis",    "qencode",
      "qdecode",   "subjisquoted", "subutfquoted", "subutfbase64",
  };
  if (size < 3) return 0;
  const char* name = names[data[0] % (sizeof names / sizeof names[0])];
  const std::size_t block = 26 + data[1] * 8, piece = 1 + data[2] * 4;
  std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
  text = text.substr(0, text.find('\0'));

  std::string out;
  auto into = mail::sink_of([&](std::string_view b) { return out += b, true; });
  auto stream = mail::make_filter_stream(name, into, block);
  for (std::string_view rest = text; !rest.empty();) {
    const std::string_view p = rest.substr(0, piece);
    stream->write(p);
    rest.remove_prefix(p.size());
  }
  stream->finish();
  if (out != mail::lib::by_name(name)(text)) std::abort();
  return 0;
}
