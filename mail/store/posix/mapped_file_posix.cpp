#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mail/store/mapped_file.h"

namespace mail::platform {

bool MappedFile::open(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  size_ = static_cast<std::size_t>(st.st_size);
  if (size_ == 0) {
    ::close(fd);
    data_ = "";
    return true;
  }
  void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);  // the mapping keeps the file
  if (p == MAP_FAILED) {
    size_ = 0;
    return false;
  }
  // Read front to back: the system reads ahead.
  madvise(p, size_, MADV_SEQUENTIAL);
  mapping_ = p;
  data_ = static_cast<const char*>(p);
  return true;
}

void MappedFile::close() {
  if (mapping_) munmap(mapping_, size_);
  mapping_ = nullptr;
  data_ = nullptr;
  size_ = released_ = 0;
}

std::size_t MappedFile::page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void MappedFile::give_back(std::size_t from, std::size_t to) {
  // The pages stay the file's: read again from it if touched.
  madvise(const_cast<char*>(data_) + from, to - from, MADV_DONTNEED);
}

}  // namespace mail::platform
