// jis_decode.h -- ISO-2022-JP to Shift_JIS (the jis2shift core).
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

// Room that `out` needs for n input bytes: the result is never longer than
// the input, and the decoder's whole-block stores stay behind its reading
// position.
constexpr std::size_t jis_decode_room(std::size_t n) noexcept { return n + 1; }

// Where decoding stands between two parts of one text.
struct JisDecodeState {
  std::size_t position = 0;  // the next pass starts here
  bool two_byte = false;
  bool finished = false;  // the result is complete
};

// Decodes the n bytes at `in` (in[n] must be the terminating NUL; it is the
// byte that a final ESC ( B copies) from state.position on into `out`, which
// holds `room` bytes (at least 64) and does not overlap `in`. Stops between
// two passes when little room is left, or when the result is complete: at
// the end of the text or at a result byte that is zero, which ends it.
// Returns the number of result bytes written; the bytes of `out` after them
// may have been overwritten. No NUL is written.
std::size_t jis_decode_part(const byte* in, std::size_t n, byte* out, std::size_t room,
                            JisDecodeState& state) noexcept;

// Decodes the whole text into `out`, which holds jis_decode_room(n) bytes and
// does not overlap `in`; the result is followed by a NUL, and bytes of `out`
// after it may have been overwritten. Returns the result's length.
inline std::size_t jis_decode(const byte* in, std::size_t n, byte* out) noexcept {
  JisDecodeState state;
  const std::size_t length = jis_decode_part(in, n, out, static_cast<std::size_t>(-1), state);
  out[length] = 0;
  return length;
}

// Decodes the whole text into `out`, which holds n + 1 bytes and is either
// `in` itself or apart from it: through a small buffer, part by part, each
// part landing behind the text still to be read. Writes the NUL and returns
// the result's length.
std::size_t jis_decode_through(const byte* in, std::size_t n, byte* out) noexcept;

}  // namespace tegamix
