/*
 * Maps a whole file read-only into memory, so that its text is read through data_ and size_.
 * Opening drops any earlier mapping first, and close() returns the object to its empty state,
 * after which pointers into the old view are invalid.
 */
#include <windows.h>

#include "mail/core/win32/wide.h"
#include "mail/store/mapped_file.h"

namespace mail::platform {

bool MappedFile::open(const std::string& path) {
  close();
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // Pipes and devices are refused, and so is a file whose size does not fit in size_t.
  if (!GetFileSizeEx(file, &size) || GetFileType(file) != FILE_TYPE_DISK ||
      static_cast<unsigned long long>(size.QuadPart) > static_cast<std::size_t>(-1)) {
    CloseHandle(file);
    return false;
  }
  size_ = static_cast<std::size_t>(size.QuadPart);
  // Windows cannot map a file of zero length, so an empty one succeeds with a valid pointer and no
  // mapping. That is why close() tests mapping_ and not data_.
  if (size_ == 0) {
    CloseHandle(file);
    data_ = "";
    return true;
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(file);  // the mapping keeps the file
  if (!mapping) {
    size_ = 0;
    return false;
  }
  void* p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size_);
  if (!p) {
    CloseHandle(mapping);
    size_ = 0;
    return false;
  }
  mapping_ = mapping;
  data_ = static_cast<const char*>(p);
  return true;
}

void MappedFile::close() {
  if (mapping_) {
    UnmapViewOfFile(data_);
    CloseHandle(static_cast<HANDLE>(mapping_));
  }
  mapping_ = nullptr;
  data_ = nullptr;
  size_ = released_ = 0;
}

std::size_t MappedFile::page_size() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

void MappedFile::give_back(std::size_t from, std::size_t to) {
  // Unlocking pages that are not locked takes them out of the working set;
  // they stay the file's and are read again if touched.
  VirtualUnlock(const_cast<char*>(data_) + from, to - from);
}

}  // namespace mail::platform
