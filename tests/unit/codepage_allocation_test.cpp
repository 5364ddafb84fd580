// codepage_allocation_test.cpp -- shift2utf and utf2shift when scratch cannot
// be had: every allocation of a call made to fail in turn gives the empty
// string (or the full result, when that allocation was not needed), leaks
// nothing, and utf2shift still leaves its input cleaned.
#include <gtest/gtest.h>

#include <string>

#include "common/scratch.h"
#include "support/buffers.h"
#include "tegamix.h"

namespace tegamix {
namespace {

using tegamix_test::InputText;
using tegamix_test::OutputBuffer;

class FailingAllocation {
 public:
  explicit FailingAllocation(long k) { testing::fail_allocation_after(k); }
  ~FailingAllocation() { testing::fail_allocation_after(-1); }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

template <class Export>
void fail_each_allocation(Export f, const std::string& input, const std::string& cleaned,
                          const std::string& result) {
  bool refused_once = false;
  const long made_before = testing::allocations_made();
  for (long k = 0; k < 8; ++k) {
    const long before = testing::outstanding_allocations();
    InputText in(input);
    // Room for the result exactly, and far more, where a frame may convert
    // in place of scratch.
    for (std::size_t cap : {result.size() + 1, 3 * input.size() + 16}) {
      OutputBuffer out(cap);
      std::string got;
      {
        FailingAllocation failing(k);
        f(in.get(), out.get());
        got = out.str();
      }
      EXPECT_TRUE(got.empty() || got == result) << "allocation " << k << ": " << got;
      EXPECT_TRUE(out.untouched_after_result()) << "allocation " << k;
      EXPECT_EQ(in.str(), cleaned) << "allocation " << k;
      if (k == 0 && got.empty()) refused_once = true;
      EXPECT_EQ(testing::outstanding_allocations(), before) << "allocation " << k;
    }
  }
  // The first allocation is needed by at least one of the calls, if any call
  // allocates at all (shift2utf converts straight into a caller's buffer
  // with room, and the POSIX converter needs no scratch).
  if (testing::allocations_made() != made_before) {
    EXPECT_TRUE(refused_once);
  }
}

TEST(CodepageAllocation, Shift2utf) {
  fail_each_allocation([](char* in, char* out) { return shift2utf(in, out); },
                       "\x93\xFA\x96\x7B abc", "\x93\xFA\x96\x7B abc",
                       "\xE6\x97\xA5\xE6\x9C\xAC abc");
}

TEST(CodepageAllocation, Utf2shift) {
  fail_each_allocation(utf2shift, "\xE6\x97\xA5\xC2\xA0\xE6\x9C\xAC\xE2\x80\x8B",
                       "\xE6\x97\xA5 \xE6\x9C\xAC", "\x93\xFA \x96\x7B");
}

}  // namespace
}  // namespace tegamix
