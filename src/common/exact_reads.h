// exact_reads.h -- whether the vector loops may read the bytes around a
// string within the aligned blocks that hold its ends. On every processor
// they may: an aligned block never crosses into another page. The
// sanitizers watch each byte and take such a read for a fault (a read past
// the allocation, or of a freed neighbour), so their builds read only the
// string's own bytes.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEGAMIX_EXACT_READS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TEGAMIX_EXACT_READS 1
#endif
#endif
