// fuzz_imap.cpp -- the IMAP response reader on any bytes a server may send,
// and folder names in modified UTF-7.
//
// The bytes are read as responses, one after another, until a fault: BODY[]
// literals go to a sink that only counts (as a Maildir would take them),
// everything else stays within the reader's small bounds here. Besides the
// sanitizers' checks: a response read whole holds no more in memory than its
// bound, a streamed literal hands on exactly its announced length, and a
// fault always says what it was. The first bytes, up to a NUL, are also a
// folder name: what decodes must encode again to a name that decodes the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mail/protocols/imap_response.h"
#include "mail/text/imap_utf7.h"
#include "mail_layer/imap_text_input.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

class Count : public mail::ByteSink {
 public:
  bool write(std::string_view bytes) override {
    total += bytes.size();
    return true;
  }
  std::uint64_t total = 0;
};

class Route : public mail::imap::LiteralRoute {
 public:
  mail::ByteSink* sink_for(const mail::imap::Response&, std::string_view key,
                           std::uint64_t size) override {
    if (key != "BODY[]") return nullptr;
    announced += size;
    return &count;
  }
  Count count;
  std::uint64_t announced = 0;
};

std::size_t held(const mail::imap::Value& v) {
  std::size_t n = v.text.size();
  for (const mail::imap::Value& item : v.items) n += held(item);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  std::memcpy(copy.get(), data, size);
  const std::string_view bytes(copy.get(), size);

  const std::string_view name = bytes.substr(0, bytes.find('\0'));
  if (const auto utf8 = mail::imap::folder_from_wire(name)) {
    const auto again = mail::imap::folder_to_wire(*utf8);
    require(again.has_value());
    const auto back = mail::imap::folder_from_wire(*again);
    require(back.has_value() && *back == *utf8);
  }

  mail::imap::Limits limits;
  limits.line = 256;
  limits.response = 4096;
  limits.depth = 8;
  imap_test::TextInput in{std::string(bytes), 7};
  for (int n = 0; n < 1000; ++n) {
    Route route;
    mail::imap::Response r;
    const mail::imap::ReadResult got = mail::imap::read_response(in, r, limits, &route);
    if (!got.ok()) {
      require(!got.what.empty());
      break;
    }
    require(route.count.total == route.announced);
    std::size_t kept =
        r.tag.size() + r.name.size() + r.code.size() + r.code_text.size() + r.text.size();
    for (const mail::imap::Value& v : r.values) kept += held(v);
    require(kept <= limits.response);
  }
  return 0;
}
