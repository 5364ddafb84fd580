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
  // Nothing from `written` on changed.
  bool untouched_from(std::size_t written) const {
    for (std::size_t i = written; i < capacity; ++i)
      if (data[i] != 'x') return false;
    return written > capacity || data[capacity] == '\0';
  }
  std::size_t capacity;
  std::unique_ptr<char[]> data;
};

std::string reference_decode(const std::string& text) {
  std::string out;
  std::uint32_t acc = 0;
  int held = 0, pads = 0;
  for (unsigned char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') v = 0, ++pads;
    else continue;
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    if (++held == 4) {
      if (pads <= 2) out += static_cast<char>(acc >> 16);
      if (pads <= 1) out += static_cast<char>(acc >> 8);
      if (pads == 0) out += static_cast<char>(acc);
      acc = 0;
      held = 0;
    }
  }
  if (held == 2) out += static_cast<char>(acc >> 4);
  if (held == 3) out += static_cast<char>(acc >> 10), out += static_cast<char>(acc >> 2);
  return out;
}

// An exact-size copy of the text up to its first NUL.
std::unique_ptr<char[]> copy_text(const std::string& s) {
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  std::memcpy(p.get(), s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string text(raw.c_str());  // what a string argument sees
  const std::size_t n = text.size();
  const auto in = copy_text(text);

  // bdecode: capacity n is refused, n + 1 decodes every byte by the rules.
  {
    Buffer refused(n);
    check(bdecode(in.get(), refused.data.get()) == refused.data.get());
    check(refused.data[0] == '\0' && refused.untouched_from(1));
    Buffer out(n + 1);
    bdecode(in.get(), out.data.get());
    const std::string expected = reference_decode(text);
    check(std::memcmp(out.data.get(), expected.data(), expected.size()) == 0);
    check(out.data[expected.size()] == '\0' && out.untouched_from(expected.size() + 1));
  }

  // bencode: 2n + 6 is refused, 2n + 7 encodes, and bdecode gives the text back.
  {
    Buffer refused(2 * n + 6);
    bencode(in.get(), refused.data.get());
    check(refused.data[0] == '\0' && refused.untouched_from(1));
    Buffer out(2 * n + 7);
    check(bencode(in.get(), out.data.get()) == out.data.get());
    const std::size_t length = std::strlen(out.data.get());
    check(length == tegamix::b64_encoded_length(n) && out.untouched_from(length + 1));
    Buffer back(length + 1);
    bdecode(out.data.get(), back.data.get());
    check(text == back.data.get());
  }

  // The internal routines over all the bytes, NULs included.
  {
    const auto* bytes = reinterpret_cast<const tegamix::byte*>(raw.data());
    const std::size_t length = tegamix::b64_encoded_length(size);
    std::unique_ptr<tegamix::byte[]> encoded(new tegamix::byte[length + 1]);
    tegamix::b64encode(encoded.get(), bytes, size);
    check(encoded[length] == 0 && std::strlen(reinterpret_cast<char*>(encoded.get())) == length);
    std::unique_ptr<tegamix::byte[]> decoded(new tegamix::byte[length + 1]);
    const std::int32_t count = tegamix::b64decode(decoded.get(), encoded.get(), length);
    check(count == static_cast<std::int32_t>(size) && std::memcmp(decoded.get(), bytes, size) == 0);
    check(decoded[size] == 0);
  }
  return 0;
}
