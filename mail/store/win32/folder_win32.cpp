// folder_win32.cpp -- folders by path; new files created with CREATE_NEW
// (which never opens an existing entry, a link included) and held open
// without FILE_SHARE_DELETE, so that no one renames or deletes them while
// they are written; moves without MOVEFILE_REPLACE_EXISTING never replace.
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include <string>

#include "mail/core/win32/wide.h"
#include "mail/store/folder.h"

namespace mail::platform {
namespace {

// INVALID_HANDLE_VALUE is -1 as an integer, which is why handle_ == -1 stands for no handle
// throughout.
HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t from_handle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// The system's own words for the last failure.
std::string why(const std::string& what) {
  // Taken first, because FormatMessageW sets an error of its own when it fails.
  const DWORD code = GetLastError();
  wchar_t text[512] = {};
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, 512, nullptr);
  // System messages end in a full stop and a line break, which would split the error line they are
  // put into.
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' ||
                   text[n - 1] == L'.'))
    text[--n] = L'\0';
  return what + ": " + (n ? narrow(std::wstring_view(text, n)) : "error " + std::to_string(code));
}

// A junction or a symbolic link to a folder has the directory attribute too; the reparse attribute
// tells it apart.
bool is_plain_folder(const std::string& path) {
  const DWORD a = GetFileAttributesW(wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
         !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool write_whole(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so larger data goes in pieces of at most 1 GiB; a plain cast
    // would cut the length short.
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD done = 0;
    if (!WriteFile(h, bytes.data(), chunk, &done, nullptr) || done == 0) return false;
    bytes.remove_prefix(done);
  }
  return true;
}

}  // namespace

std::string random_name(std::size_t length) {
  static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name;
  while (name.size() < length) {
    unsigned int r = 0;
    // Without rand_s the name comes from the clock and the process id. NewFile::create() does not
    // count on it being unique: CREATE_NEW refuses a name in use.
    if (rand_s(&r) != 0) r = GetTickCount() ^ (GetCurrentProcessId() << 16);
    // One random number gives up to four letters, a byte each. 248 is 4 * 62, so bytes from 248 up
    // are dropped to keep all letters equally likely; byte 130 gives 130 % 62 = 6, the letter "6".
    for (int i = 0; i < 4 && name.size() < length; ++i, r >>= 8)
      if ((r & 0xFF) < 248) name += letters[(r & 0xFF) % 62];
  }
  return name;
}

// Nothing to close: a Folder holds only a path here, and handle_ is a mark, 0 for open and -1 for
// not.
Folder::~Folder() = default;

Folder::Folder(Folder&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
  path_ = std::move(other.path_);
  handle_ = other.handle_;
  other.handle_ = -1;
  return *this;
}

bool Folder::is_open() const { return handle_ != -1; }

std::string Folder::path_of(const std::string& name) const { return path_ + "\\" + name; }

bool Folder::open(const std::string& path, bool create, Access, std::string& error) {
  // ERROR_ALREADY_EXISTS also comes when a file has that name; the attribute check below sorts
  // that out.
  if (create && !CreateDirectoryW(wide(path).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    error = why("cannot create " + path);
    return false;
  }
  const DWORD a = GetFileAttributesW(wide(path).c_str());
  // A link to a folder is accepted here, as the path was given whole; open_in() refuses one for
  // the folders below.
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    error = "cannot open the folder " + path + ": it is no folder";
    return false;
  }
  path_ = path;
  handle_ = 0;
  return true;
}

bool Folder::open_in(const Folder& parent, const std::string& name, bool create, Access,
                     std::string& error) {
  const std::string path = parent.path_of(name);
  if (create && !CreateDirectoryW(wide(path).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    error = why("cannot create " + path);
    return false;
  }
  if (!is_plain_folder(path)) {
    error = "cannot open the folder " + path + ": it is no folder of its own (or a link)";
    return false;
  }
  path_ = path;
  handle_ = 0;
  return true;
}

// False means no attributes could be had, which covers a path that cannot be reached as well as a
// missing name. Folders count as present.
bool Folder::has(const std::string& name) const {
  return GetFileAttributesW(wide(path_of(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Folder::names(std::vector<std::string>& into, std::string& error) const {
  into.clear();
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(wide(path_ + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty drive root lists not even ".", so this error means an empty list and not a failure.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    error = why("cannot list " + path_);
    return false;
  }
  do {
    const std::string n = narrow(found.cFileName);
    if (n != "." && n != "..") into.push_back(n);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return true;
}

bool Folder::remove(const std::string& name) const {
  return DeleteFileW(wide(path_of(name)).c_str()) != 0;
}

// Seconds since the last write, or -1 for a missing name, a folder or a link.
std::int64_t Folder::age(const std::string& name) const {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path_of(name)).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return -1;
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  auto ticks = [](const FILETIME& t) {
    return (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // File times count units of 100 ns, ten million to the second: a difference of 25,000,000 gives
  // 2. A write time in the future gives 0, so that it is not mistaken for the -1 of a failure.
  const std::int64_t seconds = (ticks(now_time) - ticks(data.ftLastWriteTime)) / 10'000'000;
  return seconds > 0 ? seconds : 0;
}

bool Folder::read(const std::string& name, std::string& bytes, bool& missing,
                  std::string& error) const {
  missing = false;
  bytes.clear();
  // The reparse flag opens a link itself and not its target. Sharing only reads makes this fail
  // while a NewFile or an AppendFile still has the file open for writing.
  HANDLE h = CreateFileW(wide(path_of(name)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // `missing` lets a caller treat an absent file as an ordinary case; the result is false and
    // `error` is set all the same.
    missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    error = why("cannot read " + path_of(name));
    return false;
  }
  char chunk[1 << 16];
  DWORD got = 0;
  bool ok = true;
  // A successful read of 0 bytes is the end of the file. After a failure `bytes` keeps what came
  // before it.
  while ((ok = ReadFile(h, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0)
    bytes.append(chunk, got);
  if (!ok) error = why("cannot read " + path_of(name));
  CloseHandle(h);
  return ok;
}

bool Folder::replace(const std::string& from, const Folder& into, const std::string& to,
                     std::string& error) const {
  // Copying is not allowed by the flags, so a move to another volume fails and no half-copied
  // target can appear. WRITE_THROUGH returns only once the move is on disk.
  if (MoveFileExW(wide(path_of(from)).c_str(), wide(into.path_of(to)).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  error = why("cannot move " + path_of(from) + " to " + into.path_of(to));
  return false;
}

// NTFS keeps its folder entries in its own journal: nothing to do.
bool Folder::sync(std::string&) const { return true; }

NewFile::~NewFile() { discard(); }

bool NewFile::create(const Folder& folder, const std::string& prefix, const std::string& suffix,
                     Access, std::string& error) {
  discard();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + random_name(16) + suffix;
    HANDLE h = CreateFileW(wide(folder.path_of(name)).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // Only a pointer is kept, so the Folder must outlive this NewFile and stay where it is: the
      // later calls build the path from it.
      folder_ = &folder;
      name_ = name;
      handle_ = from_handle(h);
      // From here until publish() or keep(), the file is temporary and discard() deletes it.
      done_ = false;
      return true;
    }
    // Only a taken name is worth another try; a denied access or a full disk would fail the same
    // way each time.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      error = why("cannot create a file in " + folder.path());
      return false;
    }
  }
  error = "cannot create a file in " + folder.path() + ": every name tried was taken";
  return false;
}

bool NewFile::write(std::string_view bytes, std::string& error) {
  if (write_whole(handle_of(handle_), bytes)) return true;
  error = why("writing " + folder_->path_of(name_) + " failed");
  return false;
}

bool NewFile::sync(std::string& error) {
  if (FlushFileBuffers(handle_of(handle_))) return true;
  error = why("cannot sync " + folder_->path_of(name_));
  return false;
}

std::int64_t NewFile::size() const {
  LARGE_INTEGER n;
  return GetFileSizeEx(handle_of(handle_), &n) ? static_cast<std::int64_t>(n.QuadPart) : -1;
}

std::string NewFile::path_to_self() const { return folder_->path_of(name_); }

bool NewFile::close_handle(std::string& error) {
  if (handle_ == -1) return true;
  HANDLE h = handle_of(handle_);
  // Cleared before the close, so that after a failed one discard() does not close the same handle
  // again.
  handle_ = -1;
  if (CloseHandle(h)) return true;
  error = why("writing " + folder_->path_of(name_) + " failed");
  return false;
}

// The handle must be closed first, as Windows refuses to rename a file held without
// FILE_SHARE_DELETE. When the move fails, done_ stays false: the caller can try another name,
// since closing twice is harmless here, or let discard() delete the file.
bool NewFile::publish(const Folder& into, const std::string& final_name, bool& taken,
                      std::string& error) {
  taken = false;
  if (!close_handle(error)) return false;
  if (!MoveFileExW(wide(folder_->path_of(name_)).c_str(), wide(into.path_of(final_name)).c_str(),
                   MOVEFILE_WRITE_THROUGH)) {
    taken = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
    error = why("cannot name " + into.path_of(final_name));
    return false;
  }
  done_ = true;
  return true;
}

bool NewFile::keep(std::string& error) {
  // Set before the close, so the file stays under its first name even when closing fails.
  done_ = true;
  return close_handle(error);
}

// Closing comes before deleting for the same sharing reason as in publish(). After publish() or
// keep() there is nothing left to delete, and a second call does nothing.
void NewFile::discard() {
  if (handle_ != -1) {
    CloseHandle(handle_of(handle_));
    handle_ = -1;
  }
  if (!done_ && folder_) DeleteFileW(wide(folder_->path_of(name_)).c_str());
  done_ = true;
}

// Closing the handle is the release; the file itself stays for the next taker. The system closes
// handles when a process dies, so a killed run leaves no stale hold.
Lock::~Lock() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
}

// A handle that shares nothing is the hold: no other process opens the file.
bool Lock::take(const Folder& folder, const std::string& name, std::string& error) {
  HANDLE h = CreateFileW(wide(folder.path_of(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError() == ERROR_SHARING_VIOLATION
                ? folder.path_of(name) + " is held by another tegamix at work in " + folder.path()
                : why("cannot open " + folder.path_of(name));
    return false;
  }
  handle_ = from_handle(h);
  return true;
}

AppendFile::~AppendFile() { close(); }

bool AppendFile::open(const Folder& folder, const std::string& name, Access, std::string& error) {
  close();
  path_ = folder.path_of(name);
  // Append access without general write access makes Windows put each write at the end of the
  // file. Sharing only reads keeps a second writer out.
  HANDLE h = CreateFileW(wide(path_).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = why("cannot open " + path_);
    return false;
  }
  handle_ = from_handle(h);
  return true;
}

bool AppendFile::append(std::string_view bytes, std::string& error) {
  // Flushed on each call, so true means the bytes have reached the disk. A failure may leave part
  // of them in the file.
  if (write_whole(handle_of(handle_), bytes) && FlushFileBuffers(handle_of(handle_))) return true;
  error = why("writing " + path_ + " failed");
  return false;
}

void AppendFile::close() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
  handle_ = -1;
}

}  // namespace mail::platform
