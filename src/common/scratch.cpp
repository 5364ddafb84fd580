// scratch.cpp -- heap scratch with an allocation-failure hook for tests.
#include "common/scratch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// Under AddressSanitizer the unused part of a block kept in place is
// poisoned, so that a write past the size asked for shows as it would on
// the heap.
#if defined(__SANITIZE_ADDRESS__)
#define TEGAMIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEGAMIX_ASAN 1
#endif
#endif
#if defined(TEGAMIX_ASAN)
#include <sanitizer/asan_interface.h>
#define TEGAMIX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TEGAMIX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TEGAMIX_POISON(p, n) ((void)(p), (void)(n))
#define TEGAMIX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tegamix {
namespace {
std::atomic<long> fail_countdown{-1};
std::atomic<long> outstanding{0};
std::atomic<long> made{0};

byte* allocate(std::size_t size, byte* small) noexcept {
  if (fail_countdown.load(std::memory_order_relaxed) >= 0 &&
      fail_countdown.fetch_sub(1, std::memory_order_relaxed) == 0) {
    return nullptr;
  }
  // malloc(0) may return null; one byte keeps "null" meaning failure.
  byte* p;
  if (size <= Scratch::in_place) {
    p = small;
    TEGAMIX_POISON(small + size, Scratch::in_place - size);
  } else {
    p = static_cast<byte*>(std::malloc(size ? size : 1));
  }
  if (p) {
    outstanding.fetch_add(1, std::memory_order_relaxed);
    made.fetch_add(1, std::memory_order_relaxed);
  }
  return p;
}
}  // namespace

Scratch::Scratch(std::size_t size) noexcept : data_(allocate(size, small_)), size_(size) {}

Scratch::Scratch(Scratch&& other) noexcept : data_(nullptr), size_(0) { take(other); }

// Takes other's block; one kept in place is copied into this object's.
void Scratch::take(Scratch& other) noexcept {
  data_ = other.data_;
  size_ = other.size_;
  if (data_ != nullptr && data_ == other.small_) {
    TEGAMIX_UNPOISON(small_, in_place);
    std::memcpy(small_, other.small_, size_);
    TEGAMIX_POISON(small_ + size_, in_place - size_);
    TEGAMIX_UNPOISON(other.small_, in_place);
    data_ = small_;
  }
  other.data_ = nullptr;
}

Scratch::~Scratch() {
  if (data_) {
    if (data_ != small_)
      std::free(data_);
    else
      TEGAMIX_UNPOISON(small_, in_place);
    outstanding.fetch_sub(1, std::memory_order_relaxed);
  }
}

Scratch& Scratch::operator=(Scratch&& other) noexcept {
  if (this != &other) {
    Scratch released(static_cast<Scratch&&>(*this));
    take(other);
  }
  return *this;
}

namespace testing {
void fail_allocation_after(long countdown) noexcept {
  fail_countdown.store(countdown < 0 ? -1 : countdown, std::memory_order_relaxed);
}
long outstanding_allocations() noexcept { return outstanding.load(std::memory_order_relaxed); }
long allocations_made() noexcept { return made.load(std::memory_order_relaxed); }
}  // namespace testing

}  // namespace tegamix
