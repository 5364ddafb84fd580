// output.h -- standard output that remembers whether a write failed.
#pragma once

#include <cstdio>
#include <string_view>

namespace mail {

class Output {
 public:
  explicit Output(std::FILE* to = stdout) : to_(to) {}
  void write(std::string_view bytes) {
    if (!bytes.empty() && !failed_ &&
        std::fwrite(bytes.data(), 1, bytes.size(), to_) != bytes.size())
      failed_ = true;
  }
  void flush() {
    if (std::fflush(to_) != 0) failed_ = true;
  }
  // Whether every write and flush so far went out whole.
  bool ok() const { return !failed_; }
  // Flushes; true when every byte went out.
  bool finish() {
    if (std::fflush(to_) != 0 || std::ferror(to_)) failed_ = true;
    return !failed_;
  }

 private:
  std::FILE* to_;
  bool failed_ = false;
};

}  // namespace mail
