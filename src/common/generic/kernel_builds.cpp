// kernel_builds.cpp -- other processors: one build, with the target's own
// options.
#include "common/build_entries.h"

namespace tegamix {
namespace {

constexpr Kernels builds[] = {
    {"baseline", jis_decode_part_baseline, jis_encode_baseline, b64decode_baseline,
     header_decode_baseline, bounded_length_libc, string_length_libc},
};

}  // namespace

std::span<const Kernels> kernel_builds() noexcept { return builds; }

}  // namespace tegamix
