// attachment_file.cpp -- the table of open attachment files.
//
// The caller holds a small number; the table maps it to the stream. A slot
// is taken and released atomically, so calls on different handles may run
// on different threads.
#include "transfer/attachment_file.h"

#include <atomic>
#include <cstdio>

#include "common/builds.h"
#include "common/bytes.h"
#include "common/scratch.h"
#include "encoding/base64.h"

namespace tegamix::attachment {
namespace {

constexpr std::int32_t kSlots = 256;
constinit std::atomic<std::FILE*> slots[kSlots] = {};

// Handles are slot numbers from 1, so that neither 0 nor -1 is ever one.
std::FILE* stream(std::int32_t handle) noexcept {
  if (handle < 1 || handle > kSlots) return nullptr;
  return slots[handle - 1].load();
}

// A standard line of 76 symbols decodes to 57 bytes; the stack holds lines
// of up to 255 symbols (the decoder writes a NUL after its bytes and needs
// n + 1), longer ones go through scratch.
constexpr std::size_t kLineRoom = 256;

// Decodes the line into `out` (n + 1 bytes) and writes every decoded byte.
std::int32_t write_decoded(std::FILE* f, const char* line, std::size_t n, byte* out) noexcept {
  const std::size_t bytes = b64decode(as_bytes(line), n, out);
  if (bytes > 0 && std::fwrite(out, 1, bytes, f) != bytes) return -1;
  return std::ferror(f) ? -1 : 0;
}

}  // namespace

std::int32_t open(const char* name) noexcept {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) return -1;
  for (std::int32_t i = 0; i < kSlots; ++i) {
    std::FILE* none = nullptr;
    if (slots[i].compare_exchange_strong(none, f)) return i + 1;
  }
  std::fclose(f);
  return -1;
}

std::int32_t save_line(std::int32_t handle, const char* line) noexcept {
  std::FILE* f = stream(handle);
  if (!f) return 0;
  const std::size_t n = text_length(line);
  if (n == 0) return std::ferror(f) ? -1 : 0;
  if (n < kLineRoom) {
    byte local[kLineRoom];
    return write_decoded(f, line, n, local);
  }
  Scratch large(n + 1);
  if (!large.ok()) return -1;
  return write_decoded(f, line, n, large.data());
}

std::int32_t close(std::int32_t handle) noexcept {
  if (handle < 1 || handle > kSlots) return 0;
  std::FILE* f = slots[handle - 1].exchange(nullptr);
  if (!f) return 0;
  // Written out first and checked on its own: not every C runtime's fclose
  // reports a failure to write out what it held.
  const bool written = std::fflush(f) == 0 && std::ferror(f) == 0;
  return std::fclose(f) != 0 || !written ? -1 : 0;
}

}  // namespace tegamix::attachment
