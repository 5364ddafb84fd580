// heap_mapping.cpp -- glibc's malloc: a block of 32 MiB or more (the most
// its dynamic mmap threshold grows to on 64-bit hosts) is mapped afresh by
// every allocation and its pages touched anew; smaller ones are reused.
#include "common/scratch.h"

namespace tegamix {

std::size_t fresh_mapping_size() noexcept { return std::size_t{32} << 20; }

}  // namespace tegamix
