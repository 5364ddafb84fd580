// maildir.h -- messages stored into a Maildir: written under tmp/, moved
// into new/ when whole.
#pragma once

#include <string>
#include <string_view>

namespace mail {

class Maildir {
 public:
  // The folder and its tmp/, new/ and cur/, made when missing; false with
  // `error` set when they cannot be.
  bool open(const std::string& folder, std::string& error);
  const std::string& folder() const { return folder_; }

  // Stores one whole message; false with `error` set when it is not stored.
  bool store(std::string_view message, std::string& error);

 private:
  std::string folder_;
};

}  // namespace mail
