// length_at_page_end_test.cpp -- the string lengths and the decoders'
// one-pass capacity test on strings that end at the last byte of a page
// before an inaccessible one: no build may read into it, whatever the other
// string's place (the buffer is read at the text's offsets, not aligned).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "common/builds.h"

namespace tegamix {
namespace {

// Two pages, the second inaccessible; a string of length n ends with its NUL
// at the first page's last byte.
class PageEnd {
 public:
  PageEnd() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~PageEnd() {
    if (base_ != nullptr) munmap(base_, 2 * page_);
  }
  bool ok() const { return base_ != nullptr; }
  char* string_of(std::size_t n, char fill) {
    std::memset(base_, fill, page_);
    base_[page_ - 1] = '\0';
    return base_ + page_ - 1 - n;
  }

 private:
  std::size_t page_;
  char* base_ = nullptr;
};

TEST(LengthAtPageEnd, NoBuildReadsIntoTheNextPage) {
  PageEnd text_page, room_page;
  ASSERT_TRUE(text_page.ok() && room_page.ok());
  std::vector<char> long_text(4000, 'Q');
  long_text.back() = '\0';
  std::vector<char> long_room(4000, 'x');
  long_room.back() = '\0';
  for (const Kernels& k : kernel_builds()) {
    for (std::size_t n = 0; n < 300; ++n) {
      // The buffer ends at the page's end: shorter than, as long as, longer
      // than the text.
      char* room = room_page.string_of(n, 'x');
      for (std::size_t t : {std::size_t{0}, n > 0 ? n - 1 : 0, n, n + 1, n + 100}) {
        std::vector<char> text(t + 1, 'Q');
        text[t] = '\0';
        ASSERT_EQ(k.length_if_shorter(text.data(), room), n > t ? t : failed)
            << k.name << " buffer " << n << " text " << t;
      }
      ASSERT_EQ(k.length_if_shorter(long_text.data(), room), failed) << k.name;
      // The text ends at the page's end.
      char* text = text_page.string_of(n, 'Q');
      ASSERT_EQ(k.length_if_shorter(text, long_room.data()), n) << k.name;
      ASSERT_EQ(k.string_length(text), n) << k.name;
      ASSERT_EQ(k.bounded_length(room, n + 1), n) << k.name;
    }
  }
}

}  // namespace
}  // namespace tegamix
