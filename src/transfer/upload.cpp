// upload.cpp -- the upload loop, one for both platforms and both forms.
#include "transfer/upload.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "charset/jis_encode.h"
#include "common/scratch.h"
#include "encoding/base64.h"
#include "net/send_all.h"
#include "transfer/chunk_rules.h"
#include "transfer/progress_state.h"
#include "transfer/progress_window.h"
#include "transfer/upload_texts.h"

namespace tegamix {
namespace {

std::atomic<int> closing_pause{200};

// Chunk buffers: the text chunk has room for a carried lead byte and the
// NUL the encoder reads after its input; the output holds the encoder's
// longest result, so that no chunk is ever dropped for want of room.
constexpr std::size_t kTextRoom = chunk_rules::kTextChunk + 2;
constexpr std::size_t kTextOutRoom =
    jis_encode_text_bound(chunk_rules::kTextChunk + 1) + jis_encode_slack;
constexpr std::size_t kBase64Room = 256;
constexpr std::size_t kBase64OutRoom = 516;
static_assert(kBase64OutRoom > 312);

// The window's part of an upload: opened before the file, closed at the end
// whatever ended the loop.
class ProgressWindow {
 public:
  ProgressWindow(const char* name, std::uint32_t size) noexcept {
    progressactive.store(1);
    thread_ = progress::start_window_thread();
    char file[upload_texts::kFileLineRoom];
    char size_text[upload_texts::kNumberLineRoom];
    upload_texts::file_line(name, file);
    upload_texts::size_line(size, size_text);
    // The thread says when the dialog is there (or could not be made); the
    // texts are set before the first chunk goes.
    progress::wait_until_published(thread_);
    const WindowHandle dialog = progresswnd.load();
    progress::set_caption(dialog, upload_texts::kCaption);
    progress::set_item_text(dialog, progress::kFileLine, file);
    progress::set_item_text(dialog, progress::kSizeLine, size_text);
    const WindowHandle bar = progress::item(dialog, progress::kBar);
    progressbar.store(bar);
    progress::bar_set_range(bar, 0, 100);
    progress::bar_set_colours(bar, 0xFAFAFA, 0x00FF00);
  }

  ~ProgressWindow() {
    flush_count();
    // The last count stays in view a moment; then the window goes, and its
    // thread with it, before the upload returns.
    progress::pause_milliseconds(closing_pause.load());
    progress::close_and_end(thread_, progresswnd.load());
  }

  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // Each call on the window waits for its thread; with base64 chunks of 228
  // bytes that would cost more than the chunk. So the bar is moved only when
  // its position changes, and the count is shown after a chunk when the
  // last one shown is older than a screen refresh or two, and always before
  // the upload waits on the connection (before a chunk or within one) and
  // at its end.
  void show_position(std::uint64_t done, std::uint32_t size) noexcept {
    const int position = chunk_rules::bar_position(done, size);
    if (position == shown_position_) return;
    shown_position_ = position;
    progress::bar_set_position(progressbar.load(), position);
  }

  void show_count(std::uint64_t done) noexcept {
    count_ = done;
    pending_ = true;
    const auto now = Clock::now();
    if (!shown_once_ || now - shown_at_ >= kCountInterval) flush_count();
  }

  void flush_count() noexcept {
    if (!pending_) return;
    char text[upload_texts::kNumberLineRoom];
    upload_texts::count_line(count_, text);
    progress::set_item_text(progresswnd.load(), progress::kDoneLine, text);
    pending_ = false;
    shown_once_ = true;
    shown_at_ = Clock::now();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kCountInterval{25};

  progress::WindowThread thread_;
  int shown_position_ = -1;
  std::uint64_t count_ = 0;
  bool pending_ = false;
  bool shown_once_ = false;
  Clock::time_point shown_at_{};
};

class File {
 public:
  explicit File(const char* name) noexcept : f_(std::fopen(name, "rb")) {}
  ~File() {
    if (f_) std::fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  std::FILE* get() const noexcept { return f_; }

 private:
  std::FILE* f_;
};

// One chunk: read, encode, send. Returns the file bytes it carried to the
// connection; *go_on becomes false when the loop must end (end of file,
// or a send that did not take everything).
struct Chunker {
  UploadForm form;
  byte* in;
  byte* out;
  ProgressWindow& window;
  std::size_t carried = 0;  // a lead byte kept from the last text chunk

  // Sends one chunk's encoding. What the connection cannot take at once
  // waits the full time, each wait preceded by the latest count, so that a
  // stalled peer never leaves the window a chunk behind. The result is
  // send_all's.
  std::int64_t send(net::Socket s, std::size_t length, net::WaitTime wait) noexcept {
    const std::int64_t first = net::send_all(s, out, length, net::WaitTime{0});
    if (first == static_cast<std::int64_t>(length)) return first;
    const std::size_t went = first > 0 ? static_cast<std::size_t>(first) : 0;
    window.flush_count();
    const std::int64_t rest = net::send_all(s, out + went, length - went, wait);
    if (rest < 0) return went == 0 ? -1 : static_cast<std::int64_t>(went);
    return static_cast<std::int64_t>(went) + rest;
  }

  std::uint64_t next(std::FILE* file, net::Socket s, net::WaitTime wait, bool* go_on) noexcept {
    if (form == UploadForm::base64) {
      const std::size_t got = std::fread(in, 1, chunk_rules::kBase64Chunk, file);
      if (got == 0) {
        *go_on = false;
        return 0;
      }
      const std::size_t length = b64encode(in, got, out);
      const std::int64_t sent = send(s, length, wait);
      if (sent == static_cast<std::int64_t>(length)) return got;
      *go_on = false;
      return sent <= 0 ? 0 : chunk_rules::base64_bytes_sent(static_cast<std::size_t>(sent), got);
    }
    const std::size_t got = std::fread(in + carried, 1, chunk_rules::kTextChunk, file);
    if (got == 0 && carried == 0) {
      *go_on = false;
      return 0;
    }
    std::size_t n = carried + got;
    // A character whose first byte ends the chunk waits for its second; at
    // the end of the file it goes alone.
    const bool keep = got != 0 && chunk_rules::ends_in_lead_byte(in, n);
    const byte kept = in[n - 1];
    if (keep) --n;
    in[n] = 0;
    const std::size_t length = jis_encode_text(in, n, out);
    const std::int64_t sent = send(s, length, wait);
    carried = keep ? 1 : 0;
    in[0] = kept;
    if (got == 0) *go_on = false;
    if (sent == static_cast<std::int64_t>(length)) return n;
    // Part of a text chunk cannot be mapped back to the file's bytes; none
    // of them is counted.
    *go_on = false;
    return 0;
  }
};

}  // namespace

std::int32_t upload_file(net::Socket s, const char* name, std::uint32_t size,
                         UploadForm form) noexcept {
  const net::WaitTime wait = net::call_wait();
  const bool text = form == UploadForm::jis_text;
  Scratch in(text ? kTextRoom : kBase64Room);
  Scratch out(text ? kTextOutRoom : kBase64OutRoom);
  if (!in.ok() || !out.ok()) return -1;
  std::memset(in.data(), 0, text ? kTextRoom : kBase64Room);

  ProgressWindow window(name, size);
  File file(name);
  if (!file.get()) return -1;

  std::uint64_t done = 0;
  Chunker chunker{form, in.data(), out.data(), window};
  if (progressactive.load() == 0) return 0;
  for (bool go_on = true; go_on && done < size;) {
    window.show_position(done, size);
    // Most chunks find the connection ready at once; one that must wait
    // shows the latest count first, then waits the full time.
    if (!net::wait_writable(s, net::WaitTime{0})) {
      window.flush_count();
      if (!net::wait_writable(s, wait)) break;
    }
    const std::uint64_t went = chunker.next(file.get(), s, wait, &go_on);
    if (went == 0 && !go_on) break;
    done += went;
    window.show_count(done);
    if (progressactive.load() == 0) break;
  }
  return static_cast<std::int32_t>(done);
}

namespace testing {
void set_closing_pause(int milliseconds) noexcept { closing_pause.store(milliseconds); }
}  // namespace testing

}  // namespace tegamix
