// fuzz_mime.cpp -- the MIME structure walker of `tegamix decode` on any
// bytes.
//
// The message is an exact-size heap block, so a read past its end is
// caught. Besides the sanitizers' checks, the structure must hold what the
// walker promises: every leaf's body is the message's own text, the leaves
// in document order; field values are unfolded (no line end left in them);
// types are lower case type/subtype; parameter names are lower case; and
// no part nests deeper than the walker's limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mail/mime/mime.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool lower_case(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  std::memcpy(copy.get(), data, size);
  const std::string_view raw(copy.get(), size);

  const mail::Part message = mail::parse_message(raw);
  std::size_t at = 0;
  mail::walk(message, [&](const mail::Part& p, int depth) {
    require(depth <= mail::max_depth);
    for (const mail::Field& f : p.fields) {
      require(!f.name.empty());
      require(f.value.find_first_of("\r\n") == std::string::npos);
    }
    require(lower_case(p.type) && p.type.find('/') != std::string::npos);
    require(lower_case(p.disposition) && lower_case(p.encoding));
    for (const auto* params : {&p.type_params, &p.disposition_params})
      for (const mail::Param& param : *params) require(lower_case(param.name));
    if (p.container) {
      require(p.body.empty() && !p.parts.empty());
    } else if (!p.body.empty()) {
      const std::size_t found = raw.find(p.body, at);
      require(found != std::string_view::npos);
      at = found + p.body.size();
    }
    p.file_name();
    p.charset();
  });
  return 0;
}
