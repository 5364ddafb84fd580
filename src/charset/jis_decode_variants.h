// jis_decode_variants.h -- the builds of the jis2shift core, and which of
// them this processor runs.
#pragma once

#include <cstddef>
#include <span>

#include "charset/jis_decode.h"

namespace tegamix {

using JisDecodePart = std::size_t (*)(const byte* in, std::size_t n, byte* out, std::size_t room,
                                      JisDecodeState& state) noexcept;

// jis_decode_part with blocks of 16-byte vectors, for every processor.
std::size_t jis_decode_part_16(const byte* in, std::size_t n, byte* out, std::size_t room,
                               JisDecodeState& state) noexcept;

// The builds this processor runs, fastest first; jis_decode_part uses the
// first. All give the same results, which the tests hold them to.
std::span<const JisDecodePart> jis_decode_variants() noexcept;

}  // namespace tegamix
