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
#include "tegamix.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Buffer {
  explicit Buffer(std::size_t capacity) : capacity(capacity), data(new char[capacity + 1]) {
    std::memset(data.get(), 'x', capacity);
    data[capacity] = '\0';
  }
  bool untouched_from(std::size_t written) const {
    for (std::size_t i = written; i < capacity; ++i)
      if (data[i] != 'x') return false;
    return written > capacity || data[capacity] == '\0';
  }
  std::size_t capacity;
  std::unique_ptr<char[]> data;
};

std::string reference_decode(const std::string& in) {
  const auto digit = [](signed char c, int previous) {
    if (c >= 0x61) return c - 87;
    if (c >= 0x41) return c - 55;
    if (c >= 0x30) return c - 48;
    return previous;
  };
  std::string out;
  int high = 0, low = 0;
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    if (in[i] != '=') {
      out += in[i++];
    } else if (i + 2 < n && in[i + 1] == '\r' && in[i + 2] == '\n') {
      i += 3;
    } else {
      high = digit(i + 1 < n ? static_cast<signed char>(in[i + 1]) : 0, high);
      low = digit(i + 2 < n ? static_cast<signed char>(in[i + 2]) : 0, low);
      out += static_cast<char>((high * 16 + low) % 256);
      i += 3;
    }
  }
  return out;
}

std::unique_ptr<char[]> copy_text(const std::string& s) {
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  std::memcpy(p.get(), s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string text(raw.c_str());
  const std::size_t n = text.size();
  const auto in = copy_text(text);

  // qdecode: capacity n is refused, n + 1 decodes every byte by the rules.
  {
    Buffer refused(n);
    check(qdecode(in.get(), refused.data.get()) == refused.data.get());
    check(refused.data[0] == '\0' && refused.untouched_from(1));
    Buffer out(n + 1);
    qdecode(in.get(), out.data.get());
    const std::string expected = reference_decode(text);
    check(std::memcmp(out.data.get(), expected.data(), expected.size()) == 0);
    check(out.data[expected.size()] == '\0' && out.untouched_from(expected.size() + 1));
  }

  // qencode: the smallest capacity it accepts is the larger of 3n + 7 and the
  // encoding's length; one less is refused.
  {
    const std::size_t length =
        tegamix::qp_encoded_length(0, reinterpret_cast<const tegamix::byte*>(text.data()), n);
    const std::size_t least = std::max(length, 3 * n + 7);
    Buffer refused(least - 1);
    check(qencode(in.get(), refused.data.get()) == refused.data.get());
    check(refused.data[0] == '\0' && refused.untouched_from(1));
    Buffer out(least);
    qencode(in.get(), out.data.get());
    check(std::strlen(out.data.get()) == length && out.untouched_from(length + 1));
    Buffer back(length + 1);
    qdecode(out.data.get(), back.data.get());
    check(text == back.data.get());
  }

  // The internal routines over all the bytes, NULs included, from a column
  // taken from the input.
  {
    const auto* bytes = reinterpret_cast<const tegamix::byte*>(raw.data());
    const unsigned start = size ? data[0] % 75u : 0u;
    const std::size_t length = tegamix::qp_encoded_length(start, bytes, size);
    std::unique_ptr<tegamix::byte[]> encoded(new tegamix::byte[length + 1]);
    unsigned column = start;
    check(tegamix::qpencode(column, bytes, size, encoded.get()) == length && encoded[length] == 0);
    check(column < 75);
    std::unique_ptr<tegamix::byte[]> decoded(new tegamix::byte[length + 1]);
    const std::size_t count = tegamix::qpdecode(encoded.get(), length, decoded.get());
    check(count == size && std::memcmp(decoded.get(), bytes, size) == 0 && decoded[size] == 0);
  }
  return 0;
}
