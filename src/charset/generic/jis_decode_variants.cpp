// jis_decode_variants.cpp -- processors without a wider build: the one for all.
#include "charset/jis_decode_variants.h"

namespace tegamix {

std::span<const JisDecodePart> jis_decode_variants() noexcept {
  static constexpr JisDecodePart variants[] = {jis_decode_part_16};
  return variants;
}

}  // namespace tegamix
