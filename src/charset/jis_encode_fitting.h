// jis_encode_fitting.h -- the shift2jis core with no more scratch than the
// result needs and no more of the caller's buffer measured than it must.
#pragma once

#include <algorithm>
#include <cstddef>

#include "charset/jis_encode.h"
#include "common/scratch.h"

namespace tegamix {

// Encodes the n bytes at `in` (in[n] is NUL) into `result` when the encoding
// is at most as long as the caller's room, which room(most) gives as
// min(room, most). The first attempt has the room that text usually needs
// (two-byte characters keep their length, a run of them adds six bytes of
// escapes); the encoder gives up as soon as the result passes it, and only
// then is all the room tried. Returns the length in `result`, or `failed`
// when the encoding does not fit or scratch could not be had.
template <class Room>
std::size_t jis_encode_fitting(const byte* in, std::size_t n, Room room, Scratch& result) noexcept {
  const std::size_t bound = jis_encode_bound(n);
  const std::size_t usual = room(std::min(bound, n + n / 2 + 64));
  auto attempt = [&](std::size_t limit) {
    result = Scratch(limit + jis_encode_slack);
    return result.ok() ? jis_encode(in, n, result.data(), limit) : failed;
  };
  const std::size_t length = attempt(usual);
  if (length != failed) return length;
  const std::size_t all = room(bound);
  return usual < all ? attempt(all) : failed;
}

}  // namespace tegamix
