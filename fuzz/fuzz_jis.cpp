// fuzz_jis.cpp -- jis2shift and shift2jis through the exports.
//
// Input: byte 0 picks the export, how the capacity is chosen and the filler;
// bytes 1 and 2 are the capacity parameter; the rest is the text (zero bytes
// dropped, since a text ends at its NUL). Every call gets exact-size heap
// blocks for text and output, so AddressSanitizer sees any access at or past
// capacity + 1; each checks that nothing behind the result's NUL changed and
// that the result is the reference result when that fits, else the empty
// string. The reference is a literal, byte-at-a-time transcription of the
// conversion rules, and must also equal the export's result in a buffer that
// holds any result.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "charset/katakana_tables.h"
#include "tegamix.h"

namespace {

using Export = decltype(&jis2shift);

[[noreturn]] void fail(const char* what, const std::string& text, std::size_t capacity) {
  std::fprintf(stderr, "%s (text of %zu bytes, capacity %zu):", what, text.size(), capacity);
  for (unsigned char c : text) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

std::string up_to_nul(const std::string& s) { return s.substr(0, s.find('\0')); }

// ---- the rules, literally --------------------------------------------------

unsigned wrap(int v) { return static_cast<unsigned>(v) & 0xFF; }

std::string reference_jis2shift(const std::string& d) {
  const std::size_t n = d.size();
  auto at = [&](std::size_t k) -> unsigned { return k < n ? static_cast<unsigned char>(d[k]) : 0; };
  auto sequence_at = [&](std::size_t k, char b1, char b2) {
    return at(k) == 0x1B && at(k + 1) == static_cast<unsigned char>(b1) &&
           at(k + 2) == static_cast<unsigned char>(b2);
  };
  const struct {
    char b1, b2;
    bool two_byte;
  } steps[8] = {{'$', '@', true}, {'(', 'J', false}, {'$', 'B', true}, {'(', 'B', false},
                {'$', '@', true}, {'(', 'J', false}, {'$', 'B', true}, {'(', 'B', false}};
  std::string out;
  bool two_byte = false;
  std::size_t i = 0;
  while (i < n) {
    bool pass_over = false;
    for (int s = 0; s < 8 && !pass_over; ++s) {
      if (!sequence_at(i, steps[s].b1, steps[s].b2)) continue;
      i += 3;
      two_byte = steps[s].two_byte;
      if (s == 7) {
        out += static_cast<char>(at(i));  // the NUL itself at the end
        i += 1;
        pass_over = true;
      }
    }
    if (pass_over) continue;
    if (two_byte && i + 1 < n) {
      const unsigned j1 = at(i), j2 = at(i + 1);
      unsigned s2 = wrap(static_cast<int>(j2) + ((j1 & 1) ? 0x1F : 0x7D));
      if (s2 >= 0x7F) s2 = wrap(static_cast<int>(s2) + 1);
      const int offset = static_cast<signed char>(wrap(static_cast<int>(j1) - 0x21));
      const int half = offset >= 0 ? offset / 2 : -((1 - offset) / 2);  // towards minus infinity
      unsigned s1 = wrap(half + 0x81);
      if (s1 > 0x9F) s1 = wrap(static_cast<int>(s1) + 0x40);
      out += static_cast<char>(s1);
      out += static_cast<char>(s2);
      i += 2;
    } else {
      out += static_cast<char>(at(i));
      i += 1;
    }
  }
  return up_to_nul(out);
}

void put_jis(std::string& out, unsigned s1, unsigned s2) {
  const unsigned t = s1 <= 0x9F ? wrap(static_cast<int>(s1) - 0x71) : wrap(static_cast<int>(s1) - 0xB1);
  unsigned j1 = wrap(static_cast<int>(2 * t + 1));
  const unsigned u = s2 >= 0x7F ? wrap(static_cast<int>(s2) - 1) : s2;
  unsigned j2;
  if (u >= 0x9E) {
    j1 = wrap(static_cast<int>(j1) + 1);
    j2 = wrap(static_cast<int>(u) - 0x7D);
  } else {
    j2 = wrap(static_cast<int>(u) - 0x1F);
  }
  out += static_cast<char>(j1);
  out += static_cast<char>(j2);
}

std::string reference_shift2jis(const std::string& s) {
  const std::size_t n = s.size();
  auto at = [&](std::size_t k) -> unsigned { return k < n ? static_cast<unsigned char>(s[k]) : 0; };
  std::string out;
  bool two_byte = false;
  auto enter = [&] {
    if (!two_byte) out += "\x1b$B";
    two_byte = true;
  };
  auto leave = [&] {
    if (two_byte) out += "\x1b(B";
    two_byte = false;
  };
  std::size_t j = 0;
  while (j < n) {
    const unsigned a = at(j), b = at(j + 1);
    if ((a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xEF)) {
      enter();
      put_jis(out, a, b);
      j += 2;
      continue;
    }
    const tegamix::katakana::VoicedPair* pair = nullptr;
    if (b != 0)
      for (const auto& e : tegamix::katakana::voiced_pairs)
        if (e.kana == a && e.mark == b) pair = &e;
    if (pair) {
      enter();
      put_jis(out, pair->sjis >> 8, pair->sjis & 0xFF);
      j += 2;
    } else if (a >= 0x20 && a <= 0x7E) {
      leave();
      out += static_cast<char>(a);
      j += 1;
    } else if (a >= 0xA1 && a <= 0xDF) {
      enter();
      const unsigned code = tegamix::katakana::singles[a - 0xA1];
      put_jis(out, code >> 8, code & 0xFF);
      j += 1;
    } else {
      leave();
      out += static_cast<char>(a);
      j += 1;
    }
  }
  leave();
  return up_to_nul(out);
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
  if (std::memcmp(in.get(), text.c_str(), text.size() + 1) != 0) fail("changed its text", text, capacity);
  const std::size_t length = strnlen(out.get(), capacity + 1);
  if (length > capacity) fail("result longer than the capacity", text, capacity);
  for (std::size_t i = length + 1; i < capacity; ++i)
    if (out[i] != filler) fail("wrote behind the result's NUL", text, capacity);
  if (length < capacity && out[capacity] != '\0') fail("overwrote the buffer's NUL", text, capacity);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned flags = data[0];
  const unsigned param = data[1] | data[2] << 8;
  std::string text;
  for (std::size_t k = 3; k < size; ++k)
    if (data[k]) text += static_cast<char>(data[k]);

  const bool encoding = flags & 1;
  const Export f = encoding ? shift2jis : jis2shift;
  const std::string reference = encoding ? reference_shift2jis(text) : reference_jis2shift(text);
  const char filler = "x0\x1b\xb1\x82\xde\xff$"[(flags >> 5) & 7];
  const std::size_t n = text.size();

  // Every result of n bytes fits in 5n + 3 (the encoder's worst case).
  call(f, text, 5 * n + 3 + (param & 0xFF), filler, reference);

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
  if (!encoding) in_place(text, reference);
  return 0;
}
