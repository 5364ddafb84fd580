// mapped_file.h -- a file's bytes mapped into memory, read-only (POSIX
// mmap, a Win32 file mapping; posix/ and win32/).
//
// Pages come from the file as they are read, so a large mbox or message
// costs address space, not memory; and the pages a reader has passed may be
// given back (they are read from the file again if touched), so that even
// one very large message is read in a few MiB.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mail::platform {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { close(); }

  // False when the file cannot be opened or mapped (no room for it in the
  // address space, or no regular file).
  bool open(const std::string& path);
  void close();
  std::string_view bytes() const { return {data_, size_}; }
  // Gives back the memory of the pages that lie wholly before `p` (a place
  // in bytes(), or its end) and after the place of the last call, at most
  // once every few MiB of progress. A call further back than the last one
  // starts again from there.
  void release_before(const char* p);

 private:
  void give_back(std::size_t from, std::size_t to);  // whole pages, by the backend
  static std::size_t page_size();                    // by the backend

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t released_ = 0;  // where the pages not yet given back begin
  void* mapping_ = nullptr;   // the backend's handle
};

}  // namespace mail::platform
