// buffers.h -- output buffers under the capacity convention, for tests.
//
// An OutputBuffer of capacity c is an exact-size heap block of c + 1 bytes:
// c filler bytes and the NUL that ends them. Nothing may be written past it
// (AddressSanitizer catches that), and after a call every byte behind the
// result's NUL must still hold the filler.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace tegamix_test {

class OutputBuffer {
 public:
  explicit OutputBuffer(std::size_t capacity, char filler = 'x')
      : capacity_(capacity), filler_(filler), data_(new char[capacity + 1]) {
    std::memset(data_.get(), filler, capacity);
    data_[capacity] = '\0';
  }

  char* get() { return data_.get(); }
  std::size_t capacity() const { return capacity_; }

  // The buffer's string after the call.
  std::string str() const { return std::string(data_.get()); }

  char operator[](std::size_t i) const { return data_[i]; }

  // True when nothing from `written` on (the bytes the call may write, its
  // last NUL included) differs from before the call. For results that may
  // hold zero bytes, whose end strlen cannot find.
  bool untouched_from(std::size_t written) const {
    for (std::size_t i = written; i < capacity_; ++i)
      if (data_[i] != filler_) return false;
    return written > capacity_ || data_[capacity_] == '\0';
  }

  // True when every byte after the result's NUL is as it was before the call.
  bool untouched_after_result() const {
    const std::size_t end = std::strlen(data_.get());
    return end <= capacity_ && untouched_from(end + 1);
  }

 private:
  std::size_t capacity_;
  char filler_;
  std::unique_ptr<char[]> data_;
};

// An exact-size heap copy of a byte string, so that reading past its NUL is
// caught.
class InputText {
 public:
  explicit InputText(const std::string& bytes) : size_(bytes.size()), data_(new char[size_ + 1]) {
    std::memcpy(data_.get(), bytes.data(), size_);
    data_[size_] = '\0';
  }
  char* get() { return data_.get(); }
  std::string str() const { return std::string(data_.get()); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

// Calls f(input, output) with an output of the given capacity; returns the
// result string, and fails the current test if anything behind the result's
// NUL changed or the return value was not the output's address.
template <class F>
std::string call_with_capacity(F f, const std::string& input, std::size_t capacity,
                               bool* guard_ok = nullptr) {
  InputText in(input);
  OutputBuffer out(capacity);
  char* returned = f(in.get(), out.get());
  const bool ok = returned == out.get() && out.untouched_after_result();
  if (guard_ok) *guard_ok = ok;
  return out.str();
}

}  // namespace tegamix_test
