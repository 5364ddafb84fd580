// heap_mapping.cpp -- the Windows heap (and Wine's) serves a block of about
// half a megabyte or more from memory mapped afresh for each allocation,
// whose pages are touched anew (about 1 GB/s under Wine).
#include "common/scratch.h"

namespace tegamix {

std::size_t fresh_mapping_size() noexcept { return std::size_t{508} << 10; }

}  // namespace tegamix
