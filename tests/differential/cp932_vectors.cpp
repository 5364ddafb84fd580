// cp932_vectors.cpp -- runs the whole input space of the code page 932
// conversions through the exports and prints every result, one line each:
//
//   A <input hex> <output hex>   shift2utf: code page 932 to UTF-8
//   U <input hex> <output hex>   subutf8bit: UTF-8 to code page 932
//
// (an empty output is "-"). Built in both builds; compare.py runs the Linux
// program and the Windows one under Wine and compares the lines, so the two
// converters must agree on every input printed here.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tegamix.h"

namespace {

using Bytes = std::string;

char output_buffer[512];

void print_hex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  if (bytes.empty()) {
    std::fputc('-', stdout);
    return;
  }
  for (unsigned char b : bytes) {
    std::fputc(digits[b >> 4], stdout);
    std::fputc(digits[b & 15], stdout);
  }
}

template <class Convert>
void run(char kind, const Bytes& input, Convert convert) {
  // Room for any result: three bytes a byte and the NUL.
  const std::size_t capacity = input.size() * 3 + 1;
  std::memset(output_buffer, 'x', capacity);
  output_buffer[capacity] = '\0';
  std::vector<char> text(input.begin(), input.end());
  text.push_back('\0');
  const char* result = convert(text.data(), output_buffer);
  std::fputc(kind, stdout);
  std::fputc(' ', stdout);
  print_hex(input);
  std::fputc(' ', stdout);
  print_hex(Bytes(result));
  std::fputc('\n', stdout);
}

void shift(const Bytes& input) {
  run('A', input, [](const char* in, char* out) { return shift2utf(in, out); });
}
void utf8(const Bytes& input) {
  run('U', input, [](const char* in, char* out) { return subutf8bit(in, out); });
}

Bytes byte_string(std::initializer_list<unsigned> values) {
  Bytes b;
  for (unsigned v : values) b.push_back(static_cast<char>(v));
  return b;
}

Bytes utf8_of(unsigned cp) {
  // The plain encoding, surrogates included (as ED A0 80 .. ED BF BF).
  if (cp < 0x80) return byte_string({cp});
  if (cp < 0x800) return byte_string({0xC0 | cp >> 6, 0x80 | (cp & 0x3F)});
  if (cp < 0x10000)
    return byte_string({0xE0 | cp >> 12, 0x80 | (cp >> 6 & 0x3F), 0x80 | (cp & 0x3F)});
  return byte_string(
      {0xF0 | cp >> 18, 0x80 | (cp >> 12 & 0x3F), 0x80 | (cp >> 6 & 0x3F), 0x80 | (cp & 0x3F)});
}

// Around a piece: ASCII before it, of lengths that put it on either side of
// the word boundaries of a fast path, and text after it.
const char* const prefixes[] = {
    "", "a", "abcdefg", "abcdefgh", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq"};
const char* const suffixes[] = {"", "Z", "xyz", "\x82\xA0", "\xE3\x81\x82"};

void code_page_space() {
  for (unsigned b = 1; b <= 0xFF; ++b) shift(byte_string({b}));
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
    for (unsigned trail = 1; trail <= 0xFF; ++trail) shift(byte_string({lead, trail}));
  // What follows a pair, and a lone lead byte, in context.
  const unsigned leads[] = {0x80, 0x81, 0x85, 0x87, 0x88, 0x9F, 0xA0, 0xA1, 0xDF, 0xE0,
                            0xEA, 0xEB, 0xED, 0xEF, 0xF0, 0xF9, 0xFA, 0xFC, 0xFD, 0xFF};
  const unsigned trails[] = {0x01, 0x0A, 0x20, 0x3F, 0x40, 0x5C, 0x7E, 0x7F,
                             0x80, 0x81, 0x9F, 0xA0, 0xE0, 0xFC, 0xFD, 0xFF};
  for (unsigned lead : leads) {
    for (const char* prefix : prefixes) shift(prefix + byte_string({lead}));
    for (unsigned trail : trails)
      for (unsigned next : trails) shift(byte_string({lead, trail, next}));
    for (const char* prefix : prefixes)
      for (const char* suffix : suffixes) shift(prefix + byte_string({lead, 0x9F}) + suffix);
  }
}

// Bytes that stand for every class a UTF-8 reader may tell apart.
const unsigned classes[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                            0xC2, 0xDF, 0xE0, 0xE3, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};

void utf8_space() {
  for (unsigned cp = 1; cp <= 0xFFFF; ++cp) utf8(utf8_of(cp));
  for (unsigned cp = 0x10000; cp <= 0x10FFFF; cp += 0x1F1) utf8(utf8_of(cp));
  for (unsigned cp : {0x10000u, 0x1F600u, 0x20B9Fu, 0xFFFFFu, 0x100000u, 0x10FFFFu})
    utf8(utf8_of(cp));
  // Every one- and two-byte sequence from 0x80.
  for (unsigned a = 0x80; a <= 0xFF; ++a) {
    utf8(byte_string({a}));
    for (unsigned b = 1; b <= 0xFF; ++b) utf8(byte_string({a, b}));
  }
  // Three and four bytes, from every lead, over the classes.
  for (unsigned a = 0xC0; a <= 0xFF; ++a)
    for (unsigned b : classes)
      for (unsigned c : classes) {
        utf8(byte_string({a, b, c}));
        for (unsigned d : classes) utf8(byte_string({a, b, c, d}));
      }
  // Five- and six-byte forms, overlong forms and code points past U+10FFFF.
  const Bytes forms[] = {byte_string({0xF8, 0x88, 0x80, 0x80, 0x80}),
                         byte_string({0xFB, 0xBF, 0xBF, 0xBF, 0xBF}),
                         byte_string({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}),
                         byte_string({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}),
                         byte_string({0xC0, 0x80}),
                         byte_string({0xC1, 0xBF}),
                         byte_string({0xE0, 0x80, 0x80}),
                         byte_string({0xE0, 0x9F, 0xBF}),
                         byte_string({0xF0, 0x80, 0x80, 0x80}),
                         byte_string({0xF0, 0x8F, 0xBF, 0xBF}),
                         byte_string({0xF4, 0x90, 0x80, 0x80}),
                         byte_string({0xF7, 0xBF, 0xBF, 0xBF}),
                         byte_string({0xED, 0xA0, 0x80}),
                         byte_string({0xED, 0xBF, 0xBF}),
                         byte_string({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}),
                         byte_string({0xE3, 0x81}),
                         byte_string({0xF0, 0x9F, 0x98}),
                         byte_string({0xF0, 0x9F}),
                         byte_string({0xE3}),
                         byte_string({0xF0}),
                         byte_string({0x80, 0x80, 0x80}),
                         byte_string({0xFE, 0xFF}),
                         byte_string({0xEF, 0xBB, 0xBF}),
                         byte_string({0xEF, 0xBF, 0xBD}),
                         byte_string({0xC2, 0xA0}),
                         byte_string({0xE2, 0x80, 0x8B})};
  // Each malformed piece inside text, and every sequence from 0xC0 with
  // what may follow it.
  for (const Bytes& form : forms)
    for (const char* prefix : prefixes)
      for (const char* suffix : suffixes) utf8(prefix + form + suffix);
  for (unsigned a = 0x80; a <= 0xFF; ++a)
    for (unsigned b : classes)
      for (const char* prefix : prefixes)
        for (const char* suffix : suffixes) utf8(prefix + byte_string({a, b}) + suffix);
}

}  // namespace

int main() {
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  code_page_space();
  utf8_space();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
