// scratch.h -- the heap scratch of one call.
//
// Every scratch buffer of the library comes from here, so that an allocation
// failure is never thrown and tests can make the k-th allocation fail.
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

// An owned heap block, released when it goes out of scope. Test ok() before
// use: a failed allocation leaves it empty. A block of a few hundred bytes
// (a line of mail) lives in the object itself: a heap call costs more than
// the work on such a line on some platforms (about 120 ns under Wine). The
// failure hook applies to it all the same. Such a block moves with the
// object: after a move, take data() again.
class Scratch {
 public:
  explicit Scratch(std::size_t size) noexcept;
  // No block yet (ok() is false); one may be moved in.
  Scratch() noexcept : data_(nullptr), size_(0) {}
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  Scratch(Scratch&& other) noexcept;
  Scratch& operator=(Scratch&& other) noexcept;

  bool ok() const noexcept { return data_ != nullptr; }
  byte* data() const noexcept { return data_; }
  char* chars() const noexcept { return reinterpret_cast<char*>(data_); }

  static constexpr std::size_t in_place = 256;

 private:
  void take(Scratch& other) noexcept;

  byte* data_;
  std::size_t size_;
  alignas(16) byte small_[in_place];
};

// Scratch of at least this many bytes is mapped afresh by the platform's
// heap on every allocation, every page touched anew: a result that large is
// better written straight into a caller's buffer that can hold it.
std::size_t fresh_mapping_size() noexcept;

namespace testing {
// Makes the allocation `countdown` calls from now fail (0: the next one);
// a negative value turns the injection off.
void fail_allocation_after(long countdown) noexcept;
// Number of scratch blocks allocated and not yet released.
long outstanding_allocations() noexcept;
// Number of scratch blocks allocated so far.
long allocations_made() noexcept;
}  // namespace testing

}  // namespace tegamix
