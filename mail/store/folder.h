// folder.h -- files made safely inside a folder that is held open: names are
// looked up from the folder itself (so a rename or a link elsewhere on its
// path changes nothing once it is open), a new file is created exclusively
// under a random name, and a link planted under a name is never followed.
// One backend per platform (posix/, win32/).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mail::platform {

// Who may read what is created: the user alone (files 0600, folders 0700:
// mail), or whoever the umask lets (saved attachments).
enum class Access { user_only, umask };

class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the folder at `path`, made first when missing and `create` is set;
  // false with `error` set.
  bool open(const std::string& path, bool create, Access access, std::string& error);
  // Opens the folder `name` inside `parent` the same way, never through a link.
  bool open_in(const Folder& parent, const std::string& name, bool create, Access access,
               std::string& error);
  bool is_open() const;
  const std::string& path() const { return path_; }
  // `path` and `name` joined, for messages.
  std::string path_of(const std::string& name) const;

  // Whether there is an entry `name` (a link is one, and is not followed).
  bool has(const std::string& name) const;
  // The names of its entries, "." and ".." left out; false on failure.
  bool names(std::vector<std::string>& into, std::string& error) const;
  bool remove(const std::string& name) const;
  // How many seconds ago the regular file `name` was last written; -1 when
  // it is no regular file (a link, a folder) or is missing.
  std::int64_t age(const std::string& name) const;
  // Reads the regular file `name` whole, never through a link. False with
  // `missing` set when there is no such entry, or with `error` set.
  bool read(const std::string& name, std::string& bytes, bool& missing, std::string& error) const;
  // Moves the entry `from` to `to` in `into` (on the same disk), replacing a
  // file of that name: a small file rewritten whole, all or nothing.
  bool replace(const std::string& from, const Folder& into, const std::string& to,
               std::string& error) const;
  // Puts the folder's entries on disk (after a file was moved into it).
  bool sync(std::string& error) const;

 private:
  friend class NewFile;
  friend class AppendFile;
  friend class Lock;
  std::string path_;
  std::intptr_t handle_ = -1;
};

// A file made new in a folder: created exclusively under `prefix`, random
// letters and `suffix`, written, and then either published under its final
// name or discarded. Destroyed unpublished, it is discarded.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  bool create(const Folder& folder, const std::string& prefix, const std::string& suffix,
              Access access, std::string& error);
  const std::string& name() const { return name_; }
  bool write(std::string_view bytes, std::string& error);
  // Puts the bytes written on disk.
  bool sync(std::string& error);
  // Its size as the system has it (also what others wrote into it), or -1.
  std::int64_t size() const;
  // A path by which code that only takes a path (the library's attachment
  // writer) opens this very file again, not whatever its name may meanwhile
  // lead to. Valid while the file is open here.
  std::string path_to_self() const;
  // Closes it and gives it the name `final_name` in `into` (on the same
  // disk), never replacing an entry: false with `taken` set when the name
  // exists. Its own name goes.
  bool publish(const Folder& into, const std::string& final_name, bool& taken, std::string& error);
  // Closes it and keeps it under its own name (to be moved by the caller).
  bool keep(std::string& error);
  // Closes and removes it.
  void discard();

 private:
  bool close_handle(std::string& error);
  const Folder* folder_ = nullptr;
  std::string name_;
  std::intptr_t handle_ = -1;
  bool done_ = true;
};

// A file that lines are added to, each put on disk before the call returns
// (a journal). Created when missing, never through a link.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool open(const Folder& folder, const std::string& name, Access access, std::string& error);
  bool append(std::string_view bytes, std::string& error);
  void close();

 private:
  std::string path_;
  std::intptr_t handle_ = -1;
};

// A hold on the file `name` in a folder (made when missing) that one
// process at a time has, until it is destroyed: two runs storing into one
// place do not rewrite each other's record.
class Lock {
 public:
  Lock() = default;
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  // False at once, with `error` set, when another process holds it.
  bool take(const Folder& folder, const std::string& name, std::string& error);

 private:
  std::intptr_t handle_ = -1;
};

// Random letters and digits for a name no one can guess.
std::string random_name(std::size_t length);

}  // namespace mail::platform
