// bounded_length_loop.h -- string lengths over aligned blocks.
//
// Bytes are looked at one by one up to an aligned address, then a whole
// aligned block at a time while the bound lies past it: an aligned block
// never crosses into another page, so reading the bytes after the NUL in
// the block that holds it is harmless. Built once with words and once with
// SSE2 vectors; everything has internal linkage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/bytes.h"

namespace tegamix {
namespace {

// has_zero(p) reads the aligned block at p and tells whether it holds a zero.
template <std::size_t kBlock, class HasZero>
std::size_t bounded_length_by(const char* s, std::size_t most, HasZero has_zero) noexcept {
  std::size_t i = 0;
  while (i < most && (reinterpret_cast<std::uintptr_t>(s + i) & (kBlock - 1)) != 0) {
    if (s[i] == 0) return i;
    ++i;
  }
  while (most - i >= kBlock && !has_zero(s + i)) i += kBlock;
  while (i < most && s[i] != 0) ++i;
  return i;
}

template <std::size_t kBlock, class HasZero>
std::size_t string_length_by(const char* s, HasZero has_zero) noexcept {
  std::size_t i = 0;
  while ((reinterpret_cast<std::uintptr_t>(s + i) & (kBlock - 1)) != 0) {
    if (s[i] == 0) return i;
    ++i;
  }
  while (!has_zero(s + i)) i += kBlock;
  while (s[i] != 0) ++i;
  return i;
}

}  // namespace
}  // namespace tegamix
