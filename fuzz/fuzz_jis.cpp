// fuzz_jis.cpp -- jis2shift and shift2jis through the exports, and every
// build of the decoder and encoder cores that this processor runs.
//
// Input: byte 0 picks the export, how the capacity is chosen and the filler;
// bytes 1 and 2 are the capacity parameter; the rest is the text (zero bytes
// dropped, since a text ends at its NUL). Every call gets exact-size heap
// blocks for text and output, so AddressSanitizer sees any access at or past
// capacity + 1; each checks that nothing behind the result's NUL changed and
// that the result is the reference result when that fits, else the empty
// string. The reference is the byte-at-a-time transcription of the rules in
// tests/support, and must also equal the export's result in a buffer that
// holds any result, and each core build's result, whole and part by part.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "charset/jis_decode.h"
#include "charset/jis_encode.h"
#include "charset/jis_encode_scan.h"
#include "common/builds.h"
#include "support/each_build.h"
#include "support/jis_reference.h"
#include "tegamix.h"

namespace {

using Export = decltype(&jis2shift);

[[noreturn]] void fail(const char* what, const std::string& text, std::size_t capacity) {
  std::fprintf(stderr, "%s (text of %zu bytes, capacity %zu):", what, text.size(), capacity);
  for (unsigned char c : text) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// ---- the convention ----------------------------------------------------------

// One call with exact-size blocks; aborts on any breach of the convention.
std::string call(Export f, const std::string& text, std::size_t capacity, char filler,
                 const std::string& reference) {
  auto in = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(in.get(), text.c_str(), text.size() + 1);
  auto out = std::make_unique<char[]>(capacity + 1);
  std::memset(out.get(), filler, capacity);
  out[capacity] = '\0';
  if (f(in.get(), out.get()) != out.get()) fail("returned another address", text, capacity);
  if (std::memcmp(in.get(), text.c_str(), text.size() + 1) != 0)
    fail("changed its text", text, capacity);
  const std::size_t length = strnlen(out.get(), capacity + 1);
  if (length > capacity) fail("result longer than the capacity", text, capacity);
  for (std::size_t i = length + 1; i < capacity; ++i)
    if (out[i] != filler) fail("wrote behind the result's NUL", text, capacity);
  if (length < capacity && out[capacity] != '\0')
    fail("overwrote the buffer's NUL", text, capacity);
  const std::string result(out.get(), length);
  if (result != (reference.size() <= capacity ? reference : std::string()))
    fail("result differs from the reference", text, capacity);
  return result;
}

void in_place(const std::string& text, const std::string& reference) {
  auto buffer = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
  if (jis2shift(buffer.get(), buffer.get()) != buffer.get())
    fail("in place: returned another address", text, text.size());
  if (std::string(buffer.get()) != reference) fail("in place: result differs", text, text.size());
  if (std::memcmp(buffer.get() + reference.size() + 1, text.c_str() + reference.size() + 1,
                  text.size() - reference.size()) != 0)
    fail("in place: changed the text behind the result", text, text.size());
}

// Every build of the decoder core that this processor runs, reading an
// exact-size copy of the text: whole into exactly the room it is promised,
// and part by part into a small exact-size block.
void each_build(const std::string& text, const std::string& reference, std::size_t part_room) {
  const std::size_t n = text.size();
  auto in = std::make_unique<tegamix::byte[]>(n + 1);
  std::memcpy(in.get(), text.c_str(), n + 1);
  for (const tegamix::Kernels& build : tegamix::kernel_builds()) {
    const auto decode = build.jis_decode_part;
    auto whole = std::make_unique<tegamix::byte[]>(tegamix::jis_decode_room(n));
    tegamix::JisDecodeState state;
    const std::size_t length =
        decode(in.get(), n, whole.get(), static_cast<std::size_t>(-1), state);
    if (!state.finished ||
        std::string(reinterpret_cast<const char*>(whole.get()), length) != reference)
      fail("a build of the core differs from the reference", text, n);
    auto part = std::make_unique<tegamix::byte[]>(part_room);
    tegamix::JisDecodeState parts;
    std::string joined;
    while (!parts.finished) {
      const std::size_t got = decode(in.get(), n, part.get(), part_room, parts);
      joined.append(reinterpret_cast<const char*>(part.get()), got);
    }
    if (joined != reference) fail("a build of the core differs part by part", text, part_room);
  }
}

// The encoder core part by part into a small exact-size block, in every
// build.
void encode_in_parts(const std::string& text, const std::string& reference, std::size_t room) {
  const std::size_t n = text.size();
  auto in = std::make_unique<tegamix::byte[]>(n + 1);
  std::memcpy(in.get(), text.c_str(), n + 1);
  auto part = std::make_unique<tegamix::byte[]>(room + tegamix::jis_encode_slack);
  for (const tegamix::Kernels& build : tegamix::kernel_builds()) {
    tegamix::JisEncodeState state;
    std::string joined;
    while (!state.finished) {
      const std::size_t got = build.jis_encode(in.get(), n, part.get(), room, &state);
      joined.append(reinterpret_cast<const char*>(part.get()), got);
    }
    if (joined != reference) fail("a build of the encoder core differs part by part", text, room);
  }
}

// The scan in every build: the text's length, and a bound that no result
// passes and that holds for the result's place in any buffer.
void scan(const std::string& text, const std::string& reference) {
  auto in = std::make_unique<tegamix::byte[]>(text.size() + 1);
  std::memcpy(in.get(), text.c_str(), text.size() + 1);
  for (const tegamix::Kernels& build : tegamix::kernel_builds()) {
    tegamix::JisEncodeScan found;
    build.jis_encode_scan(in.get(), found);
    if (found.length != text.size()) fail("the scan's length differs", text, found.length);
    if (found.bound < reference.size()) fail("the scan's bound is short", text, found.bound);
    if (found.holds_unit_separator != (text.find('\x1f') != std::string::npos))
      fail("the scan missed or invented 0x1F", text, found.bound);
  }
}

}  // namespace

namespace {

int one_input(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned flags = data[0];
  const unsigned param = data[1] | data[2] << 8;
  std::string text;
  for (std::size_t k = 3; k < size; ++k)
    if (data[k]) text += static_cast<char>(data[k]);

  const bool encoding = flags & 1;
  const Export f = encoding ? shift2jis : jis2shift;
  const std::string reference = encoding ? tegamix_test::reference_jis_encode(text)
                                         : tegamix_test::reference_jis_decode(text);
  const char filler = "x0\x1b\xb1\x82\xde\xff$"[(flags >> 5) & 7];
  const std::size_t n = text.size();

  if (encoding) {
    encode_in_parts(text, reference, 1 + (param >> 8) % 80);
    scan(text, reference);
  }

  // Every result of n bytes fits in the encoder's worst case.
  call(f, text, TEGAMIX_SHIFT2JIS_CAPACITY(n) + (param & 0xFF), filler, reference);

  std::size_t capacity;
  const std::size_t l = reference.size();
  switch ((flags >> 1) & 3) {
    case 0:  // around the result's length
      capacity = l + (param % 5) >= 2 ? l + (param % 5) - 2 : 0;
      break;
    case 1:  // anywhere up to past the worst case
      capacity = param % (5 * n + 40);
      break;
    case 2:  // around the worst case
      capacity = 5 * n + 3 + (param % 64) >= 32 ? 5 * n + 3 + (param % 64) - 32 : 0;
      break;
    default:
      capacity = param;
  }
  call(f, text, capacity, filler, reference);
  call(f, text, l, filler, reference);
  if (l > 0) call(f, text, l - 1, filler, reference);
  if (!encoding) {
    in_place(text, reference);
    each_build(text, reference, 64 + param % 200);
  }
  return 0;
}

}  // namespace

// Every input goes through every build of the vector kernels.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tegamix_test::with_each_build([&] { one_input(data, size); });
  return 0;
}
