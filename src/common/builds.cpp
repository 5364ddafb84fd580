// builds.cpp -- the choice of the build at the first call.
#include "common/builds.h"

#include <atomic>

namespace tegamix {
namespace {

// Calls that race to the first choice choose alike.
constinit std::atomic<const Kernels*> chosen{nullptr};

}  // namespace

const Kernels& kernels() noexcept {
  const Kernels* k = chosen.load(std::memory_order_relaxed);
  if (k == nullptr) [[unlikely]] {
    k = &kernel_builds().front();
    chosen.store(k, std::memory_order_relaxed);
  }
  return *k;
}

void use_kernels(const Kernels* build) noexcept { chosen.store(build, std::memory_order_relaxed); }

}  // namespace tegamix
