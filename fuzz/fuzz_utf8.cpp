// fuzz_utf8.cpp -- shift2utf, utf2shift and the cleaning passes on any bytes.
//
// Never a write past the capacity + 1 or behind the result's NUL, results
// within their bounds, and properties that tie the fast paths to the
// character structure:
//  - shift2utf's output is well-formed UTF-8, and converting it to code page
//    932 and back gives it again;
//  - a text cut where a character ends converts as its two parts do (for
//    UTF-8, after two ASCII bytes: no sequence before them can reach past);
//  - the cleaning equals the two passes written plainly;
//  - the converters themselves write nothing past their result's NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/codepage.h"
#include "support/buffers.h"
#include "support/each_build.h"
#include "tegamix.h"

namespace {

using tegamix_test::InputText;
using tegamix_test::OutputBuffer;

void require(bool condition) {
  if (!condition) std::abort();
}

std::string call(char* (*f)(char*, char*), const std::string& input, std::size_t capacity) {
  InputText in(input);
  OutputBuffer out(capacity);
  require(f(in.get(), out.get()) == out.get());
  require(out.untouched_after_result());
  return out.str();
}

char* to_utf8(char* in, char* out) { return shift2utf(in, out); }
char* to_shift(char* in, char* out) { return subutf8bit(in, out); }

std::string utf8_of(const std::string& shift) {
  return call(to_utf8, shift, TEGAMIX_SHIFT2UTF_CAPACITY(shift.size()));
}
std::string shift_of(const std::string& utf8) {
  return call(to_shift, utf8, TEGAMIX_SUBUTF8BIT_CAPACITY(utf8.size()));
}

bool well_formed_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t follow = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : 9;
    if (follow == 9 || i + follow >= s.size()) return false;
    for (std::size_t k = 1; k <= follow; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (follow == 2) {
      const unsigned u = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6;
      if (u < 0x800 || (u >= 0xD800 && u < 0xE000)) return false;
    }
    i += follow + 1;
  }
  return true;
}

std::string plain_pass(const std::string& text, const std::string& pattern, const char* with) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, pattern.size(), pattern) == 0) {
      out += with;
      i += pattern.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The converter straight into a buffer of exactly the promised room, filled
// so that a write past the NUL shows.
template <class Convert>
void check_room(Convert convert, const std::string& text, std::size_t room) {
  std::string in = text;
  std::string out(room + 1, 'x');
  auto* o = reinterpret_cast<tegamix::byte*>(out.data());
  const std::size_t length =
      convert(reinterpret_cast<const tegamix::byte*>(in.c_str()), text.size(), o);
  require(length <= room && out[length] == '\0');
  for (std::size_t k = length + 1; k <= room; ++k) require(out[k] == 'x');
}

bool lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

namespace {

int one_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, std::strlen(text.c_str()));  // exports read up to the first NUL
  const std::size_t n = text.size();

  check_room(tegamix::codepage::shift_to_utf8, text, tegamix::codepage::utf8_bound(n));
  check_room(tegamix::codepage::utf8_to_shift, text, n);

  // Code page 932 in.
  const std::string utf8 = utf8_of(text);
  require(utf8.size() <= 3 * n);
  require(tegamix::codepage::shift_to_utf8_length(
              reinterpret_cast<const tegamix::byte*>(text.c_str()), n) == utf8.size());
  require(well_formed_utf8(utf8));
  require(utf8_of(shift_of(utf8)) == utf8);
  for (std::size_t cap : {std::size_t{0}, utf8.size(), utf8.size() + 1, cut})
    require(call(to_utf8, text, cap) == (utf8.size() + 1 <= cap ? utf8 : std::string()));
  std::size_t boundary = 0;
  while (boundary < n && boundary < cut)
    boundary += lead_byte(static_cast<unsigned char>(text[boundary])) ? 2 : 1;
  if (boundary <= n)
    require(utf8_of(text.substr(0, boundary)) + utf8_of(text.substr(boundary)) == utf8);

  // UTF-8 in.
  const std::string shift = shift_of(text);
  require(shift.size() <= n);
  for (std::size_t cap : {std::size_t{0}, shift.size(), shift.size() + 1, cut})
    require(call(to_shift, text, cap) == (shift.size() + 1 <= cap ? shift : std::string()));
  for (std::size_t at = cut % (n + 1); at + 1 < n; ++at) {
    if (static_cast<unsigned char>(text[at]) < 0x80 &&
        static_cast<unsigned char>(text[at + 1]) < 0x80) {
      require(shift_of(text.substr(0, at + 2)) + shift_of(text.substr(at + 2)) == shift);
      break;
    }
  }

  // utf2shift: the plain passes, then the same conversion.
  const std::string cleaned = plain_pass(plain_pass(text, "\xC2\xA0", " "), "\xE2\x80\x8B", "");
  InputText in(text);
  OutputBuffer out(n + 1);
  require(utf2shift(in.get(), out.get()) == out.get());
  require(out.untouched_after_result());
  require(in.str() == cleaned);
  require(out.str() == shift_of(cleaned));
  return 0;
}

}  // namespace

// Every input goes through every build of the vector kernels.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tegamix_test::with_each_build([&] { one_input(data, size); });
  return 0;
}
