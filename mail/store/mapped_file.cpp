// mapped_file.cpp -- when a mapped file's passed pages are given back; the
// mapping and the giving back itself are the backends' (posix/, win32/).
#include "mail/store/mapped_file.h"

namespace mail::platform {
namespace {
// Give back memory only after this much progress: each call costs a system
// call and the page table walk.
constexpr std::size_t kStep = std::size_t{8} << 20;
}  // namespace

void MappedFile::release_before(const char* p) {
  if (!mapping_ || p < data_ || p > data_ + size_) return;
  const std::size_t at = static_cast<std::size_t>(p - data_);
  // A reader that starts again further back (the parts of a message after
  // its structure) gives back from there on.
  if (at < released_) {
    released_ = at;
    return;
  }
  if (at < released_ + kStep && at < size_) return;
  const std::size_t page = page_size();
  const std::size_t from = released_ / page * page, to = at == size_ ? size_ : at / page * page;
  if (to > from) give_back(from, to);
  released_ = to;
}

}  // namespace mail::platform
