// build_main.cpp -- the test program's main: runs every test with the build
// of the vector kernels that TEGAMIX_TEST_BUILD names (common/builds.h), or
// with the one the processor would choose when it names none. A build this
// processor cannot run is skipped (exit code 77).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/builds.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* wanted = std::getenv("TEGAMIX_TEST_BUILD");
  if (wanted != nullptr && *wanted != '\0') {
    const tegamix::Kernels* found = nullptr;
    for (const tegamix::Kernels& k : tegamix::kernel_builds())
      if (std::strcmp(k.name, wanted) == 0) found = &k;
    if (found == nullptr) {
      std::printf("build %s: this processor cannot run it; skipped\n", wanted);
      return 77;
    }
    tegamix::use_kernels(found);
  }
  std::printf("kernel build: %s\n", tegamix::kernels().name);
  return RUN_ALL_TESTS();
}
