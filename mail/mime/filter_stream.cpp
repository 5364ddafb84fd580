#include "mail/mime/filter_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "mail/text/cp932_forms.h"
#include "mail/mime/header_text.h"
#include "mail/core/library.h"
#include "exports/export_contracts.h"

namespace mail {
namespace {

using byte = unsigned char;

// Blocks of up to this many bytes go to one call (and are one read of the
// command's): large enough that a call's own cost vanishes, small enough
// that text, result and the function's scratch stay a few MiB. A function
// whose room for the results of a block would pass kMostRoom takes smaller
// blocks.
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kMostRoom = std::size_t{4} << 20;
// Room before the text for what a block carries in from the one before it.
constexpr std::size_t kRoom = 8;
constexpr char kEsc = 0x1B;

using Export = char* (*)(char* text, char* output);

// An output buffer as the exports take it: its capacity is its string length.
class Room {
 public:
  char* get(std::size_t capacity) {
    if (capacity > capacity_) {
      bytes_.assign(capacity + 1, 'x');
      bytes_[capacity] = '\0';
      capacity_ = capacity;
    }
    return bytes_.data();
  }
  // After a result of `length` bytes: the capacity made whole again. The
  // result's own bytes hold no NUL (it ends at its first), so only the NUL
  // after it has to go.
  void refill(std::size_t length) {
    if (length < capacity_) bytes_[length] = 'x';
  }

 private:
  std::vector<char> bytes_;
  std::size_t capacity_ = 0;
};

// The text in blocks: each block is cut where the filter says, converted,
// and the rest carried to the front for the next block.
class Blocked : public FilterStream {
 public:
  Blocked(Export function, std::size_t (*capacity)(std::size_t), ByteSink& sink, std::size_t block)
      : call_(function), capacity_(capacity), sink_(sink), block_(block) {}

  bool write(std::string_view bytes) override {
    while (!bytes.empty() && !ended_) {
      std::size_t n = 0;
      char* at = room(n);
      const std::size_t take = std::min(bytes.size(), n);
      std::memcpy(at, bytes.data(), take);
      bytes.remove_prefix(take);
      took(take);
    }
    return !refused_;
  }
  char* room(std::size_t& n) override {
    reserve(limit());
    n = used_ < limit() ? limit() - used_ : 0;
    return text() + used_;
  }
  bool took(std::size_t n) override {
    used_ += n;
    if (used_ >= limit() && !ended_) run(false);
    return !refused_;
  }
  void finish() override {
    if (!ended_) run(true);
  }

 protected:
  // Where the part that can be converted now ends: 0 when no place in the
  // n bytes at d will do (more text is needed), n when `last`.
  virtual std::size_t cut(const char* d, std::size_t n, bool last) = 0;
  // Converts the n bytes at d (d[n] is NUL; kRoom bytes before d may be
  // written) after their cut(); returns how many of them were used (the
  // rest comes again at the front of the next block).
  virtual std::size_t convert(char* d, std::size_t n, bool last) {
    emit(call(d, n));
    (void)last;
    return n;
  }

  // One call of the function on the n bytes at text (text[n] is NUL). The
  // room is sized once for the largest call the buffer can hold. `known`:
  // the result's length when the caller knows it and the result can hold no
  // NUL; a NUL there is then enough, and no other is looked for.
  std::string_view call(char* text, std::size_t n, std::size_t known = std::string_view::npos) {
    const std::size_t capacity = capacity_(std::max(n, size_ + kRoom));
    char* out = room_.get(capacity);
    room_.refill(last_length_);
    const char* r = call_(text, out);
    last_length_ = known <= capacity && r[known] == '\0' ? known : std::strlen(r);
    return {r, last_length_};
  }
  void emit(std::string_view bytes) {
    if (!bytes.empty() && !sink_.write(bytes)) refused_ = true;
  }

 private:
  // How much text is held before a block is tried.
  std::size_t limit() const { return std::max(next_try_, block_); }
  char* text() { return buf_.get() + kRoom; }
  // Room for `n` bytes of text after the front room, with one for a NUL.
  void reserve(std::size_t n) {
    if (buf_ && n <= size_) return;
    auto bigger = std::make_unique_for_overwrite<char[]>(kRoom + n + 1);
    if (used_) std::memcpy(bigger.get() + kRoom, text(), used_);
    buf_ = std::move(bigger);
    size_ = n;
  }

  void run(bool last) {
    reserve(used_);
    for (;;) {
      char* d = text();
      const std::size_t c = last ? cut(d, used_, true) : cut(d, used_, false);
      if (c == 0 && !last) {
        // No place to cut yet: wait for twice as much before looking again.
        next_try_ = used_ * 2;
        return;
      }
      next_try_ = 0;
      const char keep = d[c];
      d[c] = '\0';
      const std::size_t used = c == 0 ? 0 : convert(d, c, last);
      d[c] = keep;
      if (used == 0 && !last) {
        next_try_ = used_ * 2;
        return;
      }
      std::memmove(d, d + used, used_ - used);
      used_ -= used;
      if (last && used_ > 0 && !ended_) continue;
      if (last || ended_ || used_ < block_) return;
    }
  }

  Export call_;
  std::size_t (*capacity_)(std::size_t);
  ByteSink& sink_;
  Room room_;
  std::size_t last_length_ = 0;
  std::unique_ptr<char[]> buf_;
  std::size_t size_ = 0;  // the bytes of text that buf_ holds
  std::size_t used_ = 0;
  std::size_t next_try_ = 0;
  std::size_t block_;
};

// The last place p < n, looking back from the end, after which the text may
// be cut: at a line end first, else at any byte that `ok` takes.
template <typename Ok>
std::size_t cut_after(const char* d, std::size_t n, Ok ok) {
  for (std::size_t p = n; p-- > 0;) {
    if (d[p] == '\n' && ok(d, p)) return p + 1;
    if (n - p > 4096) break;
  }
  for (std::size_t p = n; p-- > 0;)
    if (ok(d, p)) return p + 1;
  return 0;
}

bool sjis_lead(byte b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

// Whole groups of 57 bytes are whole lines of the encoding: 76 symbols and
// CR LF each, no NUL among them.
class Base64Encode : public Blocked {
 public:
  using Blocked::Blocked;
  std::size_t cut(const char*, std::size_t n, bool last) override { return last ? n : n - n % 57; }
  std::size_t convert(char* d, std::size_t n, bool last) override {
    emit(last ? call(d, n) : call(d, n, n / 57 * 78));
    return n;
  }
};

// Whether c is a base64 symbol or "=": what the decoder counts in a group.
inline bool base64_counted(byte c) {
  const byte letter = static_cast<byte>(c | 0x20);
  return static_cast<byte>(letter - 'a') < 26 || static_cast<byte>(c - '/') < 11 || c == '+' ||
         c == '=';
}

// How many of the n bytes at d the decoder counts, in blocks of 64 that the
// compiler turns into vector compares.
std::size_t count_base64(const char* d, std::size_t n) {
  std::size_t total = 0, i = 0;
  for (; i + 64 <= n; i += 64) {
    byte k = 0;
    for (std::size_t j = 0; j < 64; ++j) k += base64_counted(static_cast<byte>(d[i + j]));
    total += k;
  }
  for (; i < n; ++i) total += base64_counted(static_cast<byte>(d[i]));
  return total;
}

// Cut after a group's fourth symbol. The decoder counts "=" over the whole
// text and shortens every group after the first; a block that starts after
// some has a group in front with as many pads, whose bytes are dropped.
class Base64Decode : public Blocked {
 public:
  using Blocked::Blocked;
  std::size_t cut(const char* d, std::size_t n, bool last) override {
    // Where no "=" can change the pad count, every group gives as many
    // bytes: the symbols are counted, not followed one by one.
    if (pads_ == 3 || !std::memchr(d, '=', n)) {
      const std::size_t counted = count_base64(d, n), groups = counted / 4;
      const std::size_t bytes = groups * (3 - pads_);
      std::size_t held = counted % 4;
      next_pads_ = pads_;
      if (last) {
        expected_ = bytes + (held >= 2 ? held - 1 : 0);
        return n;
      }
      // Before the first symbol of the group the end left unfinished.
      std::size_t at = n;
      while (held > 0)
        if (base64_counted(static_cast<byte>(d[--at]))) --held;
      expected_ = bytes;
      return at;
    }
    static const auto cls = [] {
      std::array<byte, 256> t{};
      for (const char* s = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"; *s;
           ++s)
        t[static_cast<byte>(*s)] = 1;
      t['='] = 2;
      return t;
    }();
    unsigned held = 0, pads = pads_;
    std::size_t bytes = 0, at = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const byte c = cls[static_cast<byte>(d[i])];
      if (c) {
        if (c == 2 && pads < 3) ++pads;
        if (++held == 4) {
          held = 0;
          bytes += 3 - pads;
        }
      }
      if (held == 0) {
        at = i + 1;
        expected_ = bytes;
        next_pads_ = pads;
      }
    }
    if (!last) return at;
    // A group cut short by the end gives its bytes whatever the pads.
    expected_ = bytes + (held >= 2 ? held - 1 : 0);
    return n;
  }
  std::size_t convert(char* d, std::size_t n, bool last) override {
    static const char* const groups[] = {"", "//8=", "/w==", "/==="};
    const std::size_t front = pads_ ? 4 : 0, drop = pads_ ? 3 - pads_ : 0;
    std::memcpy(d - front, groups[pads_], front);
    std::string_view r = call(d - front, n + front);
    if (r.size() < expected_ + drop) ended_ = true;
    emit(r.substr(std::min(drop, r.size())));
    pads_ = next_pads_;
    (void)last;
    return n;
  }

 private:
  unsigned pads_ = 0, next_pads_ = 0;
  std::size_t expected_ = 0;
};

// The decoder's passes are followed (escape steps, then one byte, or two in
// two-byte mode) to a pass that starts with a byte other than ESC; a block
// that starts in two-byte mode gets ESC $ B in front, which the third step
// takes and no other step after it can, since no ESC follows.
class JisDecode : public Blocked {
 public:
  using Blocked::Blocked;
  std::size_t cut(const char* d, std::size_t n, bool last) override {
    std::size_t i = 0, escapes = 0, at = 0;
    bool two = two_;
    auto mark = [&](std::size_t p) {
      if (p <= at) return;
      at = p;
      next_two_ = two;
      expected_ = p - 3 * escapes;
    };
    while (i < n) {
      if (d[i] != kEsc) {
        const void* e = std::memchr(d + i, kEsc, n - i);
        const std::size_t ep = e ? static_cast<const char*>(e) - d : n;
        if (!two) {
          mark(ep - 1);
          i = ep;
        } else if (ep == n) {
          mark(i + (n - 1 - i) / 2 * 2);
          break;
        } else if ((ep - i) % 2 == 1) {
          mark(ep - 1);  // the ESC is the second byte of that pass's pair
          i = ep + 1;
          continue;
        } else {
          if (ep - i >= 2) mark(ep - 2);
          i = ep;
        }
        if (i >= n) break;
      }
      // ESC at the start of a pass: the eight escape steps and what follows
      // them, all within the next 25 bytes (or up to the end's NUL, where
      // every step stops, as the decoder's do).
      if (!last && i + 25 > n) break;
      static const char steps[8][2] = {{'$', '@'}, {'(', 'J'}, {'$', 'B'}, {'(', 'B'},
                                       {'$', '@'}, {'(', 'J'}, {'$', 'B'}, {'(', 'B'}};
      bool copied = false;
      for (int k = 0; k < 8; ++k) {
        if (d[i] != kEsc || d[i + 1] != steps[k][0] || d[i + 2] != steps[k][1]) continue;
        i += 3;
        ++escapes;
        two = steps[k][0] == '$';
        if (k == 7) {
          ++i;
          copied = true;
        }
      }
      if (!copied) i += two && i + 1 < n ? 2 : 1;
    }
    if (!last) return at;
    expected_ = n - 3 * escapes;
    return n;
  }
  std::size_t convert(char* d, std::size_t n, bool last) override {
    const std::size_t front = two_ ? 3 : 0;
    std::memcpy(d - front, "\x1B$B", front);
    const std::string_view r = call(d - front, n + front);
    if (r.size() < expected_) ended_ = true;
    emit(r);
    two_ = next_two_;
    (void)last;
    return n;
  }

 private:
  bool two_ = false, next_two_ = false;
  std::size_t expected_ = 0;
};

// Code page 932 to UTF-8: after a byte below 0x40 (never a second byte)
// that follows no lead byte.
class ShiftToUtf : public Blocked {
 public:
  using Blocked::Blocked;
  std::size_t cut(const char* d, std::size_t n, bool last) override {
    if (last) return n;
    return cut_after(d, n, [](const char* t, std::size_t p) {
      return static_cast<byte>(t[p]) < 0x40 && (p == 0 || static_cast<byte>(t[p - 1]) < 0x81);
    });
  }
};

// UTF-8: after an ASCII byte, which ends every sequence before it and
// stands in none of the sequences that the cleaning takes out, unless the
// sequence before it would run past that byte: a lead byte whose sequence
// runs past the end of a text takes the rest of the text with it. The bytes
// before the cut are counted as the cleaning leaves them: a zero-width space
// goes (bringing a lead byte before it nearer), a no-break space becomes an
// ASCII space. Neither holds an ASCII byte, so no cut falls inside one.
bool utf8_cut_after(const char* t, std::size_t p) {
  static constexpr byte zero_width_space[] = {0xE2, 0x80, 0x8B};
  static constexpr byte no_break_space[] = {0xC2, 0xA0};
  if (static_cast<byte>(t[p]) >= 0x80) return false;
  std::size_t seen = 0;  // bytes left by the cleaning from the one at q to p, p excluded
  for (std::size_t q = p; q > 0 && seen < 3;) {
    if (q >= 3 && std::memcmp(t + q - 3, zero_width_space, 3) == 0) {
      q -= 3;
      continue;
    }
    if (q >= 2 && std::memcmp(t + q - 2, no_break_space, 2) == 0) return true;
    const byte b = static_cast<byte>(t[--q]);
    ++seen;
    if (b < 0x80) return true;
    if (b < 0xC0) continue;
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return length - 1 <= seen;
  }
  return true;
}

class FromUtf : public Blocked {
 public:
  using Blocked::Blocked;
  std::size_t cut(const char* d, std::size_t n, bool last) override {
    if (last) return n;
    return cut_after(d, n, utf8_cut_after);
  }
};

// Shift_JIS to ISO-2022-JP: after an ASCII byte that follows no lead byte,
// where every result is back in single-byte mode. A lead byte before 0x1F
// gives a zero byte, which ends the result: the text is cut after it.
class ShiftToJis : public Blocked {
 public:
  using Blocked::Blocked;
  std::size_t cut(const char* d, std::size_t n, bool last) override {
    std::size_t c = last ? n : cut_after(d, n, [](const char* t, std::size_t p) {
      return static_cast<byte>(t[p]) < 0x80 && (p == 0 || !sjis_lead(static_cast<byte>(t[p - 1])));
    });
    zero_ = false;
    if (c && std::memchr(d, 0x1F, c)) {
      for (std::size_t j = 0; j + 1 < c; ++j) {
        if (!sjis_lead(static_cast<byte>(d[j]))) continue;
        if (d[j + 1] == 0x1F) {
          zero_ = true;
          return j + 2;
        }
        ++j;
      }
    }
    return c;
  }
  std::size_t convert(char* d, std::size_t n, bool last) override {
    emit(call(d, n));
    if (zero_) ended_ = true;
    (void)last;
    return n;
  }

 private:
  bool zero_ = false;
};

// Quoted-printable encoding restarts its column count with every call: the
// result goes out up to its last soft line break, where the count is 0, and
// the bytes after it are encoded again with the next block.
class QpEncode : public Blocked {
 public:
  using Blocked::Blocked;
  std::size_t cut(const char*, std::size_t n, bool) override { return n; }
  std::size_t convert(char* d, std::size_t n, bool last) override {
    const std::string_view r = call(d, n);
    if (last) {
      emit(r);
      return n;
    }
    const std::size_t soft = r.rfind("=\r\n");
    if (soft == std::string_view::npos) return 0;
    const std::string_view tail = r.substr(soft + 3);
    const std::size_t escapes = static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '='));
    emit(r.substr(0, soft + 3));
    return n - (tail.size() - 2 * escapes);
  }
};

// The value a character gives as an escape's digit, or -1 when it is none
// (the decoder then uses the digit it saw last in that place).
struct QpDigits {
  signed char of[256];
  constexpr QpDigits() : of() {
    for (int c = 0; c < 256; ++c)
      of[c] = static_cast<signed char>(c >= 0x80   ? -1
                                       : c >= 0x61 ? c - 87
                                       : c >= 0x41 ? c - 55
                                       : c >= 0x30 ? c - 48
                                                   : -1);
  }
};
constexpr QpDigits kQpDigits;
inline int qp_digit(byte c) { return kQpDigits.of[c]; }

// The escapes among the first m bytes at d (each "=" with the two bytes
// after it, which are read), the soft breaks among them, and whether an "="
// stands one or two bytes after another, where it may be an escape's digit:
// in blocks of 64 that the compiler turns into vector compares.
struct QpEscapes {
  std::size_t escapes = 0, soft_breaks = 0;
  bool close = false;
};
QpEscapes count_escapes(const char* d, std::size_t m) {
  QpEscapes k;
  byte close = 0;
  auto at = [&](std::size_t i, byte& escapes, byte& soft) {
    const byte* p = reinterpret_cast<const byte*>(d + i);
    const byte eq = p[0] == '=';
    escapes = static_cast<byte>(escapes + eq);
    soft = static_cast<byte>(soft + (eq & (p[1] == '\r') & (p[2] == '\n')));
    close |= static_cast<byte>(eq & ((p[1] == '=') | (p[2] == '=')));
  };
  std::size_t i = 0;
  for (; i + 64 <= m; i += 64) {
    byte escapes = 0, soft = 0;
    for (std::size_t j = 0; j < 64; ++j) at(i + j, escapes, soft);
    k.escapes += escapes;
    k.soft_breaks += soft;
  }
  for (; i < m; ++i) {
    byte escapes = 0, soft = 0;
    at(i, escapes, soft);
    k.escapes += escapes;
    k.soft_breaks += soft;
  }
  k.close = close;
  return k;
}

// Quoted-printable decoding: cut between escapes; the digits remembered at
// the cut are set again by an escape in front of the next block, whose byte
// is dropped (never zero: it is the byte of the last escape before the cut,
// and a zero would have ended the result).
class QpDecode : public Blocked {
 public:
  using Blocked::Blocked;
  std::size_t cut(const char* d, std::size_t n, bool last) override {
    // Where no "=" stands within two bytes of another, every "=" begins an
    // escape: they are counted, not followed one by one. The cut falls at
    // an escape in the last two bytes, which may be cut short.
    const std::size_t m = n > 2 ? n - 2 : 0;
    const QpEscapes k = count_escapes(d, m);
    if (!k.close) {
      std::size_t ep = m;
      while (ep < n && d[ep] != '=') ++ep;
      const std::size_t taken = 2 * k.escapes + k.soft_breaks;
      remembered(d, m, k.escapes);
      expected_ = ep - taken;
      if (last) expected_ = ep < n ? ep + 1 - taken : n - taken;
      return last ? n : ep;
    }
    int first = first_, second = second_;
    std::size_t i = 0, taken = 0;
    for (;;) {
      // Escapes stand close together in Japanese text: look at the next byte
      // before paying for a search.
      std::size_t ep = i;
      if (ep < n && d[ep] != '=') {
        const void* e = std::memchr(d + i, '=', n - i);
        ep = e ? static_cast<const char*>(e) - d : n;
      }
      if (ep + 2 >= n) {
        // The cut falls before the last escape, which may be cut short; an
        // escape cut short by the end still gives its byte.
        next_first_ = first;
        next_second_ = second;
        expected_ = ep - taken;
        if (last) expected_ = ep < n ? ep + 1 - taken : n - taken;
        return last ? n : ep;
      }
      if (d[ep + 1] != '\r' || d[ep + 2] != '\n') {
        const int a = qp_digit(static_cast<byte>(d[ep + 1])),
                  b = qp_digit(static_cast<byte>(d[ep + 2]));
        if (a >= 0) first = a;
        if (b >= 0) second = b;
        taken += 2;
      } else {
        taken += 3;
      }
      i = ep + 3;
    }
  }
  std::size_t convert(char* d, std::size_t n, bool last) override {
    const bool front = first_ != 0 || second_ != 0;
    if (front) {
      d[-3] = '=';
      d[-2] = digit_char(first_);
      d[-1] = digit_char(second_);
    }
    const std::string_view r = call(d - (front ? 3 : 0), n + (front ? 3 : 0));
    const std::size_t drop = front ? 1 : 0;
    if (r.size() < expected_ + drop) ended_ = true;
    (void)last;
    emit(r.substr(std::min(drop, r.size())));
    first_ = next_first_;
    second_ = next_second_;
    return n;
  }

 private:
  static char digit_char(int v) { return static_cast<char>(v <= 16 ? '0' + v : 'A' + (v - 10)); }
  // The digits remembered after the `escapes` escapes in the first m bytes
  // (none within two bytes of another): the last digit seen in each place,
  // looking back from the last escape.
  void remembered(const char* d, std::size_t m, std::size_t escapes) {
    int first = -1, second = -1;
    for (std::size_t p = m; escapes > 0 && (first < 0 || second < 0) && p-- > 0;) {
      if (d[p] != '=') continue;
      --escapes;
      if (d[p + 1] == '\r' && d[p + 2] == '\n') continue;
      if (first < 0) first = qp_digit(static_cast<byte>(d[p + 1]));
      if (second < 0) second = qp_digit(static_cast<byte>(d[p + 2]));
    }
    next_first_ = first >= 0 ? first : first_;
    next_second_ = second >= 0 ? second : second_;
  }
  int first_ = 0, second_ = 0, next_first_ = 0, next_second_ = 0;
  std::size_t expected_ = 0;
};

// One stream into another: a transfer decoding, then a charset conversion.
class Chain : public FilterStream {
 public:
  Chain(std::unique_ptr<FilterStream> first, std::unique_ptr<FilterStream> second)
      : first_(std::move(first)), second_(std::move(second)) {}
  bool write(std::string_view bytes) override {
    refused_ = !first_->write(bytes) || refused_;
    ended_ = first_->ended() || second_->ended();
    return !refused_;
  }
  char* room(std::size_t& n) override { return first_->room(n); }
  bool took(std::size_t n) override {
    refused_ = !first_->took(n) || refused_;
    ended_ = first_->ended() || second_->ended();
    return !refused_;
  }
  void finish() override {
    first_->finish();
    second_->finish();
    ended_ = first_->ended() || second_->ended();
  }
  // `first` feeds `second`, which must outlive it: both are owned here.
  static std::unique_ptr<FilterStream> make(std::string_view first, std::string_view second,
                                            ByteSink& sink, std::size_t block) {
    auto back = make_filter_stream(second, sink, block);
    auto front = make_filter_stream(first, *back, block);
    return std::make_unique<Chain>(std::move(front), std::move(back));
  }

 private:
  std::unique_ptr<FilterStream> first_, second_;
};

// Header lines, each decoded alone, its line end written back after it. The
// results go on in pieces of some size, not a line at a time.
class Lines : public FilterStream {
 public:
  Lines(std::string (*decode)(std::string_view), ByteSink& sink) : decode_(decode), sink_(sink) {}
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const std::size_t nl = bytes.find('\n');
      if (nl == std::string_view::npos) {
        line_.append(bytes);
        break;
      }
      line_.append(bytes.substr(0, nl + 1));
      bytes.remove_prefix(nl + 1);
      flush();
    }
    if (out_.size() >= kPiece) pass_on();
    return !refused_;
  }
  void finish() override {
    flush();
    pass_on();
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 16;
  void flush() {
    if (line_.empty()) return;
    std::size_t end = line_.size();
    if (line_[end - 1] == '\n') --end;
    if (end > 0 && line_[end - 1] == '\r') --end;
    out_ += decode_(std::string_view(line_).substr(0, end));
    out_.append(line_, end);
    line_.clear();
  }
  void pass_on() {
    if (!out_.empty() && !refused_ && !sink_.write(out_)) refused_ = true;
    out_.clear();
  }
  std::string (*decode_)(std::string_view);
  ByteSink& sink_;
  std::string line_;
  std::string out_;  // results not yet passed on
};

// A header line as decode decodes it, in Shift_JIS like the other filters.
std::string header_line(std::string_view line) {
  return lib::utf2shift(to_cp932_forms(decode_header(line)));
}

template <typename T>
std::unique_ptr<FilterStream> blocked(Export function, std::size_t (*capacity)(std::size_t),
                                      ByteSink& sink, std::size_t block) {
  return std::make_unique<T>(function, capacity, sink, block);
}

}  // namespace

char* FilterStream::room(std::size_t& n) {
  room_.resize(std::size_t{1} << 16);
  n = room_.size();
  return room_.data();
}

bool FilterStream::took(std::size_t n) { return write(std::string_view(room_.data(), n)); }

std::unique_ptr<FilterStream> make_filter_stream(std::string_view name, ByteSink& sink,
                                                 std::size_t block) {
  auto block_for = [block](std::size_t (*capacity)(std::size_t)) {
    if (block) return block;
    std::size_t b = kBlock;
    while (b > (std::size_t{64} << 10) && capacity(b) > kMostRoom) b /= 2;
    return b;
  };
  using Make = std::unique_ptr<FilterStream> (*)(Export, std::size_t(*)(std::size_t), ByteSink&,
                                                 std::size_t);
  // How each function's text may be cut; the function itself and the room
  // for its results come from the exports' contracts.
  static const struct {
    const char* name;
    Make make;
  } kinds[] = {
      {"bencode", blocked<Base64Encode>},    {"bdecode", blocked<Base64Decode>},
      {"subbase64", blocked<Base64Decode>},  {"jis2shift", blocked<JisDecode>},
      {"subjisoneline", blocked<JisDecode>}, {"shift2utf", blocked<ShiftToUtf>},
      {"utf2shift", blocked<FromUtf>},       {"subutf8bit", blocked<FromUtf>},
      {"shift2jis", blocked<ShiftToJis>},    {"qencode", blocked<QpEncode>},
      {"qdecode", blocked<QpDecode>},
  };
  for (const auto& kind : kinds) {
    if (name != kind.name) continue;
    for (const auto& e : tegamix::contracts::string_exports)
      if (name == e.name) return kind.make(e.call, e.capacity, sink, block_for(e.capacity));
  }
  if (name == "subjisquoted") return Chain::make("qdecode", "subjisoneline", sink, block);
  if (name == "subutfquoted") return Chain::make("qdecode", "subutf8bit", sink, block);
  if (name == "subutfbase64") return Chain::make("subbase64", "subutf8bit", sink, block);
  if (name == "subheader") return std::make_unique<Lines>(lib::subheader, sink);
  if (name == "header") return std::make_unique<Lines>(header_line, sink);
  return nullptr;
}

}  // namespace mail
