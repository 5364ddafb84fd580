// fuzz_base64_kernels.cpp -- every build's base64 decoder against the rules
// applied one character at a time, on arbitrary bytes (NULs included).
//
// The input is decoded whole and from each of its first 32 offsets, so that
// the same bytes meet the block and line paths at every alignment; as lines
// of 76 with CR LF too, the layout the line path takes. Every output is an
// exact-size heap block whose bytes behind the NUL must keep their filler.
// The decoders' one-pass capacity test meets the same bytes as a text and,
// each byte plus one (so that its NULs stand where the text has 0xFF), as
// the buffer, from exact-size copies, against the two string lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/builds.h"
#include "encoding/base64.h"
#include "support/base64_reference.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void decode_checked(const tegamix::Kernels& build, const std::string& text,
                    const std::string& expected) {
  const std::size_t n = text.size();
  std::unique_ptr<tegamix::byte[]> in(new tegamix::byte[n + 1]);
  std::memcpy(in.get(), text.data(), n);
  in[n] = 0;
  std::unique_ptr<tegamix::byte[]> out(new tegamix::byte[n + 1]);
  std::memset(out.get(), '#', n + 1);
  const std::size_t count = build.b64decode(in.get(), n, out.get());
  check(count == expected.size());
  check(std::memcmp(out.get(), expected.data(), count) == 0);
  check(out[count] == 0);
  for (std::size_t i = count + 1; i <= n; ++i) check(out[i] == '#');
}

void capacity_checked(const tegamix::Kernels& build, const std::string& raw) {
  const std::size_t n = raw.size();
  std::unique_ptr<char[]> text(new char[n + 1]);
  std::unique_ptr<char[]> room(new char[n + 1]);
  std::memcpy(text.get(), raw.data(), n);
  text[n] = 0;
  for (std::size_t i = 0; i < n; ++i) room[i] = static_cast<char>(raw[i] + 1);
  room[n] = 0;
  const std::size_t length = std::strlen(text.get());
  const std::size_t capacity = std::strlen(room.get());
  check(build.length_if_shorter(text.get(), room.get()) ==
        (capacity > length ? length : tegamix::failed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  std::string lined;
  for (std::size_t i = 0; i < raw.size(); i += 76) lined += raw.substr(i, 76) + "\r\n";
  for (const tegamix::Kernels& build : tegamix::kernel_builds()) {
    for (std::size_t from = 0; from < 32 && from <= raw.size(); ++from) {
      const std::string text = raw.substr(from);
      decode_checked(build, text, tegamix_test::reference_base64_decode(text));
      capacity_checked(build, text);
    }
    decode_checked(build, lined, tegamix_test::reference_base64_decode(lined));
  }
  return 0;
}
