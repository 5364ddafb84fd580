// each_build.h -- runs a check once with every build of the vector kernels
// that this processor has (common/builds.h), then returns to the fastest.
#pragma once

#include "common/builds.h"

namespace tegamix_test {

template <class Check>
void with_each_build(Check check) {
  for (const tegamix::Kernels& build : tegamix::kernel_builds()) {
    tegamix::use_kernels(&build);
    check();
  }
  tegamix::use_kernels(nullptr);
}

}  // namespace tegamix_test
