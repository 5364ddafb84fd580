// kernel_builds.cpp -- other processors: one build, with the target's own
// options.
#include "common/build_entries.h"

namespace tegamix {
namespace {

constexpr Kernels builds[] = {
    {.name = "baseline"},
};

}  // namespace

std::span<const Kernels> kernel_builds() noexcept { return builds; }

}  // namespace tegamix
