/*
 * Replaces a file's contents by writing a sibling with ".new" appended, flushing it, closing it
 * and only then renaming it over the target, so a failed write leaves the old file as it was.
 */
#include <windows.h>

#include <algorithm>

#include "mail/file_replace.h"

namespace mail::platform {

bool replace_file(const std::string& path, std::string_view bytes, std::string& error) {
  const std::string temp = path + ".new";
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = "cannot create " + temp;
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so 3 GiB goes out as three writes of 1 GiB.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(h, bytes.data() + done, want, &n, nullptr) || n == 0) break;
    done += n;
  }
  const bool written = done == bytes.size() && FlushFileBuffers(h);
  // CloseHandle stands first so that it runs even after a failed write; the file was opened
  // without sharing and could not be deleted while open.
  if (!CloseHandle(h) || !written) {
    error = "writing " + temp + " failed";
    DeleteFileA(temp.c_str());
    return false;
  }
  if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = "cannot rename " + temp;
    DeleteFileA(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace mail::platform
