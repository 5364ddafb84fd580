// fuzz_base64.cpp -- bencode and bdecode on arbitrary text, b64encode and
// b64decode on arbitrary bytes.
//
// Every output is an exact-size heap block (AddressSanitizer sees a write at
// or past capacity + 1) whose bytes behind the written result must keep their
// filler. The decoder must agree with the rules applied one character at a
// time, and encoding then decoding must give the input back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "encoding/base64.h"
#include "support/base64_reference.h"
#include "support/buffers.h"
#include "support/each_build.h"
#include "tegamix.h"

namespace {

using tegamix_test::OutputBuffer;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

namespace {

int one_input(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string text(raw.c_str());  // what a string argument sees
  const std::size_t n = text.size();
  tegamix_test::InputText in(text);

  // bdecode: capacity n is refused, n + 1 decodes every byte by the rules.
  {
    OutputBuffer refused(n);
    check(bdecode(in.get(), refused.get()) == refused.get());
    check(refused[0] == '\0' && refused.untouched_from(1));
    OutputBuffer out(n + 1);
    bdecode(in.get(), out.get());
    const std::string expected = tegamix_test::reference_base64_decode(text);
    check(std::memcmp(out.get(), expected.data(), expected.size()) == 0);
    check(out[expected.size()] == '\0' && out.untouched_from(expected.size() + 1));
  }

  // bencode: 2n + 6 is refused, 2n + 7 encodes, and bdecode gives the text back.
  {
    OutputBuffer refused(2 * n + 6);
    bencode(in.get(), refused.get());
    check(refused[0] == '\0' && refused.untouched_from(1));
    OutputBuffer out(2 * n + 7);
    check(bencode(in.get(), out.get()) == out.get());
    const std::size_t length = std::strlen(out.get());
    check(length == tegamix::b64_encoded_length(n) && out.untouched_from(length + 1));
    OutputBuffer back(length + 1);
    bdecode(out.get(), back.get());
    check(text == back.get());
  }

  // The internal routines over all the bytes, NULs included.
  {
    const auto* bytes = reinterpret_cast<const tegamix::byte*>(raw.data());
    const std::size_t length = tegamix::b64_encoded_length(size);
    std::unique_ptr<tegamix::byte[]> encoded(new tegamix::byte[length + 1]);
    check(tegamix::b64encode(bytes, size, encoded.get()) == length);
    check(encoded[length] == 0 && std::strlen(reinterpret_cast<char*>(encoded.get())) == length);
    std::unique_ptr<tegamix::byte[]> decoded(new tegamix::byte[length + 1]);
    const std::size_t count = tegamix::b64decode(encoded.get(), length, decoded.get());
    check(count == size && std::memcmp(decoded.get(), bytes, size) == 0);
    check(decoded[size] == 0);
  }
  return 0;
}

}  // namespace

// Every input goes through every build of the vector kernels.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tegamix_test::with_each_build([&] { one_input(data, size); });
  return 0;
}
