// jis_encode.h -- Shift_JIS to ISO-2022-JP (the shift2jis core).
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

// The longest result for n input bytes, the NUL not counted: 4.5 bytes per
// input byte (a half-width katakana after ASCII costs 5, the ASCII after it 4)
// plus the closing ESC ( B.
constexpr std::size_t jis_encode_bound(std::size_t n) noexcept { return n * 5 + 3; }

// The longest result of jis_encode_text for n input bytes, the NUL not
// counted: a character whose JIS code holds a zero byte after a half-width
// katakana costs 11 bytes, the katakana 5, 16 bytes for 3.
constexpr std::size_t jis_encode_text_bound(std::size_t n) noexcept { return n * 5 + n / 3 + 3; }

// Room that `out` needs beyond `limit` while encoding with that limit: a
// window of the fast paths (64 bytes) and an escape sequence.
inline constexpr std::size_t jis_encode_slack = 72;

// Encodes the n bytes at `in` (in[n] must be the terminating NUL) into `out`.
// Stops early, returning `failed`, as soon as the result is known to be
// longer than `limit`; `out` must hold min(limit, jis_encode_bound(n)) +
// jis_encode_slack bytes, any of which may be overwritten. Otherwise writes
// the result, which ends at its first zero byte, and a NUL, and returns its
// length.
std::size_t jis_encode(const byte* in, std::size_t n, byte* out, std::size_t limit) noexcept;

// Where encoding stands between two parts of one text.
struct JisEncodeState {
  std::size_t position = 0;  // the next part starts here
  bool two_byte = false;
  bool finished = false;  // the result is complete
  // Whether a character whose JIS code holds a zero byte goes in a two-byte
  // run of its own, and the text on after it, instead of ending the result.
  bool zero_pairs_kept = false;
  // A part also stops between two characters once it reaches this place in
  // the text.
  std::size_t pause_at = static_cast<std::size_t>(-1);
};

// Encodes the n bytes at `in` (in[n] the NUL) from state.position on into
// `out`, which holds room + jis_encode_slack bytes, stopping between two
// characters once more than `room` bytes are written, or when the result is
// complete (its end, or a zero byte, which ends it). Returns the number of
// result bytes written; bytes of `out` after them may have been overwritten.
// The parts of a text, one after the other, are jis_encode's result.
std::size_t jis_encode_part(const byte* in, std::size_t n, byte* out, std::size_t room,
                            JisEncodeState& state) noexcept;

// Encodes the n bytes at `in` (in[n] is the NUL) by their length, whatever
// they hold: a zero byte is copied like any control byte, and a character
// whose JIS code holds a zero byte (a lead byte and 0x1F) is written as
// ESC $ B, its two bytes, ESC ( B, the text going on after it, so that
// nothing ends the result early. `out` holds jis_encode_text_bound(n) +
// jis_encode_slack bytes. Returns the result's length; the result may hold
// zero bytes.
std::size_t jis_encode_text(const byte* in, std::size_t n, byte* out) noexcept;

// Encodes the whole text into `out`, which holds the result and its NUL
// (jis_encode_bound(n) + 1 bytes, or a bound of the result's length that a
// scan found, plus 1) and does not overlap `in`; writes the result and a NUL
// and nothing past them. Returns the result's length. A text without the
// byte 0x1F (so without a character that ends the result early) is encoded
// straight into `out` up to its last bytes, whose longer result covers
// whatever the fast paths wrote past the part's end; the rest, and every
// other text, part by part through a small buffer on the stack.
// `unit_separator` says whether the text may hold 0x1F (when it is known
// not to, the text is not searched for it).
std::size_t jis_encode_through(const byte* in, std::size_t n, byte* out,
                               bool unit_separator = true) noexcept;

}  // namespace tegamix
