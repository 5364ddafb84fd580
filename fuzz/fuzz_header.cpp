// fuzz_header.cpp -- subheader on any text, with exact-size buffers, and the
// header decoder against the literal reference decoder.
//
// Input: two bytes of output capacity, then the header text (up to its first
// NUL). Any difference, write past the capacity or read past the text ends
// the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "header/header_decode.h"
#include "support/buffers.h"
#include "support/each_build.h"
#include "tegamix.h"
#include "unit/header_reference.h"

namespace {

// The reference decoder takes quadratic time; longer texts are only run
// through the real one.
constexpr std::size_t reference_limit = 8192;

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

namespace {

int one_input(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t capacity = data[0] | (std::size_t{data[1]} << 8);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string line(text.c_str());  // a byte string ends at its first NUL

  tegamix_test::InputText internal_in(line);
  std::vector<tegamix::byte> decoded(line.size() + 1);
  const std::size_t length =
      tegamix::header_decode(tegamix::as_bytes(internal_in.get()), line.size(), decoded.data());
  require(length != tegamix::failed);
  require(internal_in.get()[0] == '\0');
  const std::string result(reinterpret_cast<const char*>(decoded.data()), length);
  require(result.size() == std::string(result.c_str()).size());
  if (line.size() <= reference_limit)
    require(result == tegamix_test::reference_header_decode(line));

  tegamix_test::InputText in(line);
  tegamix_test::OutputBuffer out(capacity);
  require(subheader(in.get(), out.get()) == out.get());
  require(in.get()[0] == '\0');
  require(out.untouched_after_result());
  require(out.str() == (result.size() + 1 <= capacity ? result : std::string()));
  return 0;
}

}  // namespace

// Every input goes through every build of the vector kernels.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tegamix_test::with_each_build([&] { one_input(data, size); });
  return 0;
}
