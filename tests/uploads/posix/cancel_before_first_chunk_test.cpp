// Cancel before the first chunk: the window is up and its texts are set
// before the file is opened, so a file that is slow to open (a named pipe
// whose writer comes late) holds the upload there while the user cancels.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "uploads/upload_harness.h"

namespace tegamix_test {
namespace {

TEST(UploadCancel, BeforeTheFirstChunkNothingIsSent) {
  ::signal(SIGPIPE, SIG_IGN);  // a write to a pipe whose reader has gone
  for (UploadFunction f : {sendjisfile, sendsockfile64}) {
    const std::string path =
        ::testing::TempDir() + "tegamix_upload_pipe_" + std::to_string(::getpid());
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Connection c;
    BackgroundUpload upload(f, c.socket(), path, 1000);
    const desktop::Window w = wait_for_window();
    ASSERT_NE(w, 0u);
    desktop::click(w, desktop::kCancel);
    EXPECT_TRUE(eventually([&] { return !desktop::exists(w); }));
    // Now the file opens, with something in it. The upload, cancelled, may
    // close its end before these bytes come (EPIPE then), or after.
    const int writer = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const ssize_t wrote = ::write(writer, "hello", 5);
    EXPECT_TRUE(wrote == 5 || (wrote == -1 && errno == EPIPE));
    ::close(writer);
    EXPECT_EQ(upload.result(), 0);
    c.close_client();
    EXPECT_EQ(c.read_to_end(), "");
    ::unlink(path.c_str());
  }
}

}  // namespace
}  // namespace tegamix_test
