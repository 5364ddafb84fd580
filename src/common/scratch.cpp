// scratch.cpp -- heap scratch with an allocation-failure hook for tests.
#include "common/scratch.h"

#include <atomic>
#include <cstdlib>

namespace tegamix {
namespace {
std::atomic<long> fail_countdown{-1};
std::atomic<long> outstanding{0};
std::atomic<long> made{0};

byte* allocate(std::size_t size) noexcept {
  if (fail_countdown.load(std::memory_order_relaxed) >= 0 &&
      fail_countdown.fetch_sub(1, std::memory_order_relaxed) == 0) {
    return nullptr;
  }
  // malloc(0) may return null; one byte keeps "null" meaning failure.
  auto* p = static_cast<byte*>(std::malloc(size ? size : 1));
  if (p) {
    outstanding.fetch_add(1, std::memory_order_relaxed);
    made.fetch_add(1, std::memory_order_relaxed);
  }
  return p;
}
}  // namespace

Scratch::Scratch(std::size_t size) noexcept : data_(allocate(size)) {}

Scratch::~Scratch() {
  if (data_) {
    std::free(data_);
    outstanding.fetch_sub(1, std::memory_order_relaxed);
  }
}

namespace testing {
void fail_allocation_after(long countdown) noexcept {
  fail_countdown.store(countdown < 0 ? -1 : countdown, std::memory_order_relaxed);
}
long outstanding_allocations() noexcept { return outstanding.load(std::memory_order_relaxed); }
long allocations_made() noexcept { return made.load(std::memory_order_relaxed); }
}  // namespace testing

}  // namespace tegamix
