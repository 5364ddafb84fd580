// upload_race_test.cpp -- uploads under a user who presses Cancel at any
// moment, and under a server that resets the connection at any point: each
// ends with a count that the bytes on the wire bear out, the window gone.
// Built with ThreadSanitizer, the first also shows that the upload, its
// window's thread and the user's thread share only what they should.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "uploads/upload_harness.h"

namespace tegamix_test {
namespace {

constexpr std::size_t kTextChunk = 150000;
constexpr std::size_t kBase64Chunk = 228;

std::string ascii(std::size_t n, unsigned seed) {
  std::string s(n, 'a');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

struct Form {
  const char* name;
  UploadFunction upload;
  std::size_t chunk;
  // What the server gets for the first n bytes of an ASCII text.
  std::string (*wire)(const std::string& text, std::size_t n);
};

const Form forms[] = {
    {"sendjisfile", sendjisfile, kTextChunk,
     [](const std::string& text, std::size_t n) { return text.substr(0, n); }},
    {"sendsockfile64", sendsockfile64, kBase64Chunk,
     [](const std::string& text, std::size_t n) { return base64_lines(text.substr(0, n)); }},
};

// Where the window's closing pause is fixed (the DLL under Wine), every
// upload takes most of a second more: fewer of them there.
bool quick_uploads() { return desktop::set_closing_pause(0); }

// A count the loop can end with: whole chunks, or the whole file.
bool whole_chunks(std::size_t count, std::size_t chunk, std::size_t size) {
  return count == size || count % chunk == 0;
}

TEST(UploadRace, CancelAtAnyMoment) {
  for (const Form& form : forms) {
    const std::size_t size = form.chunk == kTextChunk ? 4 * kTextChunk : 600 * kBase64Chunk;
    const unsigned rounds = quick_uploads() ? 10 : 3;
    for (unsigned round = 0; round < rounds; ++round) {
      const std::string text = ascii(size, round);
      TempFile file(text);
      Connection c(true);
      std::string wire;
      std::thread server([&] { wire = c.read_to_end(); });
      // The user: presses Cancel a while after the window shows (round 0:
      // as soon as it shows), the while different every round.
      std::atomic<bool> upload_over{false};
      std::thread user([&] {
        desktop::Window w = 0;
        while (!upload_over.load() && (w = desktop::find_progress_window()) == 0)
          std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(round * round * 700));
        if (w != 0) desktop::click(w, desktop::kCancel);
      });
      const int result = form.upload(c.socket(), file.name(), static_cast<unsigned>(size));
      upload_over.store(true);
      user.join();
      c.close_client();
      server.join();
      ASSERT_GE(result, 0) << form.name << " round " << round;
      const auto count = static_cast<std::size_t>(result);
      EXPECT_LE(count, size) << form.name << " round " << round;
      EXPECT_TRUE(whole_chunks(count, form.chunk, size)) << form.name << " " << count;
      EXPECT_TRUE(wire == form.wire(text, count)) << form.name << " round " << round;
      EXPECT_EQ(desktop::find_progress_window(), 0u) << form.name << " round " << round;
    }
  }
}

TEST(UploadRace, ServerResetsAtAnyPoint) {
  for (const Form& form : forms) {
    const std::size_t size = form.chunk == kTextChunk ? 4 * kTextChunk : 2000 * kBase64Chunk;
    const std::string text = ascii(size, 3);
    const std::string all = form.wire(text, size);
    TempFile file(text);
    // Before anything, in the first chunk, at its end, further on, and after
    // the last byte.
    std::vector<std::size_t> points = {0, form.chunk / 2, form.chunk, all.size()};
    if (quick_uploads()) points.insert(points.end(), {1, 2 * form.chunk + 5, all.size() / 2});
    for (std::size_t k : points) {
      Connection c(true);
      std::string got;
      std::thread server([&] {
        got = c.read_exactly(k);
        peer_reset(c.server);
        c.server = no_peer;
      });
      const int result = form.upload(c.socket(), file.name(), static_cast<unsigned>(size));
      server.join();
      ASSERT_GE(result, 0) << form.name << " reset after " << k;
      const auto count = static_cast<std::size_t>(result);
      EXPECT_LE(count, size) << form.name << " reset after " << k;
      EXPECT_TRUE(whole_chunks(count, form.chunk, size) || form.chunk == kBase64Chunk)
          << form.name << " " << count;
      EXPECT_TRUE(got == all.substr(0, k)) << form.name << " reset after " << k;
      EXPECT_EQ(desktop::find_progress_window(), 0u) << form.name << " reset after " << k;
    }
  }
}

}  // namespace
}  // namespace tegamix_test
