// quoted_printable.cpp -- the quoted-printable encoder and its lenient decoder.
#include "encoding/quoted_printable.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "common/words.h"
#include "encoding/hex_digit.h"

namespace tegamix {
namespace {

constexpr unsigned kBreakColumn = 75;       // a line is broken when it reaches this
constexpr unsigned kLastEscapeColumn = 72;  // an escape starting later moves down

constexpr bool is_literal(unsigned c) { return c >= 0x21 && c <= 0x7E && c != '.' && c != '='; }

// What each byte becomes: its characters, padded to four bytes, and in the
// last byte how many of them count (1 or 3).
using Coded = std::array<byte, 4>;
constexpr std::array<Coded, 256> make_coded() {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<Coded, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    if (is_literal(c))
      t[c] = {static_cast<byte>(c), 0, 0, 1};
    else
      t[c] = {'=', static_cast<byte>(digits[c >> 4]), static_cast<byte>(digits[c & 15]), 3};
  }
  return t;
}
constexpr std::array<Coded, 256> kCoded = make_coded();

inline byte* soft_break(byte* o) noexcept {
  o[0] = '=';
  o[1] = '\r';
  o[2] = '\n';
  return o + 3;
}

// The column rules for one byte that takes `len` characters (1 literal, 3
// an escape): an escape that would pass column 72 moves to a new line, and a
// line that reaches column 75 is broken after it. Updates the column.
struct SoftBreaks {
  bool before;
  bool after;
};
inline SoftBreaks place(unsigned& col, unsigned len) noexcept {
  SoftBreaks breaks{len == 3 && col > kLastEscapeColumn, false};
  if (breaks.before) col = 0;
  col += len;
  if (col == kBreakColumn) {
    breaks.after = true;
    col = 0;
  }
  return breaks;
}

// One byte by the column rules, writing exactly its characters.
inline byte* encode_exact(byte* o, unsigned& col, byte c) noexcept {
  const Coded& e = kCoded[c];
  const SoftBreaks breaks = place(col, e[3]);
  if (breaks.before) o = soft_break(o);
  o[0] = e[0];
  if (e[3] == 3) {
    o[1] = e[1];
    o[2] = e[2];
  }
  o += e[3];
  if (breaks.after) o = soft_break(o);
  return o;
}

// Word-at-a-time search for "=": the bytes of x ^ kEqualsWord are zero where
// the text holds "=".
constexpr std::uint64_t kEqualsWord = words::repeated('=');

// Below this column no byte can reach the break column or need to move an
// escape down, so bytes go without any test.
constexpr unsigned kFreeColumn = kBreakColumn - 3;  // 72

}  // namespace

bool qp_encoding_fits(const byte* in, std::size_t n, std::size_t capacity) noexcept {
  if (capacity < 3 * n + 7) return false;
  return capacity >= qp_encode_bound(n) || capacity >= qp_encoded_length(in, n, 0);
}

std::size_t qp_encoded_length(const byte* in, std::size_t n, unsigned column) noexcept {
  std::size_t total = 0;
  unsigned col = column;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned len = kCoded[in[i]][3];
    const SoftBreaks breaks = place(col, len);
    total += len + 3 * (unsigned{breaks.before} + unsigned{breaks.after});
  }
  return total;
}

std::size_t qpencode(const byte* in, std::size_t n, byte* out, unsigned& column) noexcept {
  byte* o = out;
  unsigned col = column;
  std::size_t i = 0;
  // Each byte is stored as four bytes, of which one or three count. The spare
  // ones are always covered again by what follows while two more bytes are
  // still to come, so the fast loop stops there and never writes past the end.
  const std::size_t fast_end = n > 2 ? n - 2 : 0;
  while (i < fast_end) {
    while (col < kFreeColumn && i < fast_end) {
      const Coded& e = kCoded[in[i++]];
      std::memcpy(o, e.data(), 4);
      o += e[3];
      col += e[3];
    }
    if (i < fast_end) o = encode_exact(o, col, in[i++]);
  }
  for (; i < n; ++i) o = encode_exact(o, col, in[i]);
  *o = 0;
  column = col;
  return static_cast<std::size_t>(o - out);
}

std::size_t qpdecode(const byte* in, std::size_t n, byte* out) noexcept {
  const byte* p = in;
  const byte* const end = in + n;
  byte* o = out;
  EscapeDigits digits;

  // Far from the end, runs are copied eight bytes at a time and the spare
  // bytes of the last word are written over by what follows. `safe` is where
  // that stops: the text after it decodes to at least kSlack bytes whatever
  // it holds. Apart from soft breaks, which give nothing, every three
  // characters give at least one byte (the first two may finish an escape
  // that started before `safe`).
  constexpr std::size_t kSlack = 16;
  const auto enough = [](std::size_t tail, std::size_t breaks) {
    return tail >= 3 * breaks + 2 + 3 * kSlack;
  };
  const byte* safe = in;
  constexpr std::size_t kPlainTail = 2 + 3 * kSlack;  // enough with no soft break
  if (n >= kPlainTail) {
    // Without a CR in the last kPlainTail bytes no soft break starts there,
    // and the search below would stop right at their start: a line of mail
    // has none.
    bool cr = false;
    for (const byte* q = end - kPlainTail; q < end; ++q) cr |= *q == '\r';
    if (!cr) {
      safe = end - kPlainTail;
    } else {
      safe = end;
      std::size_t tail = 0, breaks = 0;
      while (safe > in && !enough(tail, breaks)) {
        --safe;
        ++tail;
        breaks += tail >= 3 && safe[0] == '=' && safe[1] == '\r' && safe[2] == '\n';
      }
      if (!enough(tail, breaks)) safe = in;
    }
  }

  while (p < safe) {
    if (*p != '=') {
      const std::uint64_t word = words::load64(p);
      words::store64(o, word);
      const std::uint64_t found = words::zero_byte_flags(word ^ kEqualsWord);
      if (found == 0) {
        p += 8;
        o += 8;
        continue;
      }
      const unsigned run = words::first_flagged_byte(found);
      p += run;
      o += run;
    }
    if (p[1] == '\r' && p[2] == '\n') {
      p += 3;
      continue;
    }
    *o++ = digits.read_within(p + 1);
    p += 3;
  }

  while (p < end) {
    if (*p != '=') {
      // Copy the run up to the next "=", byte by byte: the tail is a few
      // dozen bytes, and between escapes the runs are short (a C library
      // call for each cost more than the run, msvcrt's memchr under Wine
      // most of all).
      do *o++ = *p++;
      while (p < end && *p != '=');
      if (p == end) break;
    }
    // Only "=" CR LF is a soft break; anything else after "=" is an escape,
    // whose digits past the end of the text read as "not a digit".
    if (end - p >= 3 && p[1] == '\r' && p[2] == '\n') {
      p += 3;
      continue;
    }
    *o++ = digits.read(p + 1, end);
    p = end - p > 3 ? p + 3 : end;
  }
  *o = 0;
  return static_cast<std::size_t>(o - out);
}

}  // namespace tegamix
