// fuzz_quoted_printable.cpp -- qencode and qdecode on arbitrary text,
// qpencode and qpdecode on arbitrary bytes.
//
// Every output is an exact-size heap block (AddressSanitizer sees a write at
// or past capacity + 1) whose bytes behind the written result must keep their
// filler. The decoder must agree with the rules applied one character at a
// time, qencode must refuse every capacity its encoding overflows, and
// encoding then decoding must give the input back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "encoding/quoted_printable.h"
#include "support/buffers.h"
#include "support/each_build.h"
#include "support/qp_reference.h"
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
  const std::string text(raw.c_str());
  const std::size_t n = text.size();
  tegamix_test::InputText in(text);

  // qdecode: capacity n is refused, n + 1 decodes every byte by the rules.
  {
    OutputBuffer refused(n);
    check(qdecode(in.get(), refused.get()) == refused.get());
    check(refused[0] == '\0' && refused.untouched_from(1));
    OutputBuffer out(n + 1);
    qdecode(in.get(), out.get());
    const std::string expected = tegamix_test::reference_qp_decode(text);
    check(std::memcmp(out.get(), expected.data(), expected.size()) == 0);
    check(out[expected.size()] == '\0' && out.untouched_from(expected.size() + 1));
  }

  // qencode: the smallest capacity it accepts is the larger of 3n + 7 and the
  // encoding's length; one less is refused.
  {
    const std::size_t length =
        tegamix::qp_encoded_length(reinterpret_cast<const tegamix::byte*>(text.data()), n, 0);
    const std::size_t least = std::max(length, 3 * n + 7);
    OutputBuffer refused(least - 1);
    check(qencode(in.get(), refused.get()) == refused.get());
    check(refused[0] == '\0' && refused.untouched_from(1));
    OutputBuffer out(least);
    qencode(in.get(), out.get());
    check(std::strlen(out.get()) == length && out.untouched_from(length + 1));
    OutputBuffer back(length + 1);
    qdecode(out.get(), back.get());
    check(text == back.get());
  }

  // The internal routines over all the bytes, NULs included, from a column
  // taken from the input.
  {
    const auto* bytes = reinterpret_cast<const tegamix::byte*>(raw.data());
    const unsigned start = size ? data[0] % 75u : 0u;
    const std::size_t length = tegamix::qp_encoded_length(bytes, size, start);
    std::unique_ptr<tegamix::byte[]> encoded(new tegamix::byte[length + 1]);
    unsigned column = start;
    check(tegamix::qpencode(bytes, size, encoded.get(), column) == length && encoded[length] == 0);
    check(column < 75);
    std::unique_ptr<tegamix::byte[]> decoded(new tegamix::byte[length + 1]);
    const std::size_t count = tegamix::qpdecode(encoded.get(), length, decoded.get());
    check(count == size && std::memcmp(decoded.get(), bytes, size) == 0 && decoded[size] == 0);
  }
  return 0;
}

}  // namespace

// Every input goes through every build of the vector kernels.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tegamix_test::with_each_build([&] { one_input(data, size); });
  return 0;
}
