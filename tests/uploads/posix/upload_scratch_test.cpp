// upload_scratch_test.cpp -- uploads and attachment lines whose scratch
// cannot be had: whichever allocation fails, the call gives its failure
// result with nothing sent or written, no window left and nothing leaked,
// or it does its whole work.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/scratch.h"
#include "uploads/upload_harness.h"

namespace tegamix_test {
namespace {

class FailingAllocation {
 public:
  explicit FailingAllocation(long k) { tegamix::testing::fail_allocation_after(k); }
  ~FailingAllocation() { tegamix::testing::fail_allocation_after(-1); }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

TEST(UploadScratch, EveryAllocationOfAnUploadFailingInTurn) {
  const std::string text(1000, 'a');
  TempFile file(text);
  const std::pair<UploadFunction, std::string> forms[] = {{sendjisfile, text},
                                                          {sendsockfile64, base64_lines(text)}};
  for (const auto& [upload, all] : forms) {
    bool refused = false;
    for (long k = 0; k < 4; ++k) {
      const long before = tegamix::testing::outstanding_allocations();
      Connection c;
      std::string wire;
      std::thread server([&] { wire = c.read_to_end(); });
      int result;
      {
        FailingAllocation failing(k);
        result = upload(c.socket(), file.name(), 1000);
      }
      c.close_client();
      server.join();
      if (result == -1) {
        refused = true;
        EXPECT_EQ(wire, "") << "allocation " << k;
      } else {
        EXPECT_EQ(result, 1000) << "allocation " << k;
        EXPECT_TRUE(wire == all) << "allocation " << k;
      }
      EXPECT_EQ(desktop::find_progress_window(), 0u) << "allocation " << k;
      EXPECT_EQ(tegamix::testing::outstanding_allocations(), before) << "allocation " << k;
    }
    EXPECT_TRUE(refused) << "the first allocation is one the upload needs";
  }
}

// A line too long for the stack's room goes through scratch; without it the
// line is not written (and said so), and the lines around it are.
TEST(UploadScratch, ALongAttachmentLineWithoutScratch) {
  const std::string path =
      ::testing::TempDir() + "tegamix_scratch_line_" + std::to_string(process_id()) + ".bin";
  const long before = tegamix::testing::outstanding_allocations();
  const int handle = openfile(path.c_str());
  ASSERT_NE(handle, -1);
  EXPECT_EQ(savefile64(handle, "YWJj\r\n"), 0);
  const std::string long_line = std::string(400, 'Q') + "\r\n";
  {
    FailingAllocation failing(0);
    EXPECT_EQ(savefile64(handle, long_line.c_str()), -1);
  }
  EXPECT_EQ(savefile64(handle, "ZGVm\r\n"), 0);
  EXPECT_EQ(closefile(handle), 0);
  EXPECT_EQ(read_file(path), "abcdef");
  EXPECT_EQ(tegamix::testing::outstanding_allocations(), before);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tegamix_test
